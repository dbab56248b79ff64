#!/usr/bin/env bash
# Two outputs that name one file, or an output that names what the run reads
# (its world file, the recording replayed), are refused before anything runs:
# one line, exit 2, and every file as it was. Names are compared as the system
# resolves them: another spelling, a link to the folder, a hard link, a
# symbolic link to the file. A FIFO that nothing reads is refused at once.
# usage: colliding-outputs-test.sh MIREVO_SIM
set -u
sim=$1
. "$(dirname "$0")/check.sh"
workFolder collide

cp "$(dirname "$0")/../sim/worlds/default.json" "$work/world.json"
# A recording to replay, from a short run of a program that does nothing.
"$sim" --world "$work/world.json" --lockstep --duration 0.1 --record "$work/run.rec" -- sleep 10 >/dev/null 2>&1
check "a recording to replay" test -s "$work/run.rec"
mkdir "$work/sub"
ln -s "$work" "$work/link"
ln "$work/world.json" "$work/hard.json"
ln -s "$work/world.json" "$work/soft.json"
mkfifo "$work/fifo"
echo "was here" >"$work/x.csv"
snapshot() { (cd "$work" && find . -path ./tmp -prune -o -path ./out -prune -o -type f -print0 | sort -z | xargs -0 md5sum); }
before=$(snapshot)

refused() {  # refused WHAT OPTIONS...: exit 2 with the one line "mirevo-sim: WHAT", nothing run or written
    local what=$1; shift
    rm -f "$work/ran"
    "$sim" "$@" >"$work/out" 2>&1
    local status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/out")" -eq 1 ] && grep -qF "mirevo-sim: $what" "$work/out" &&
        [ ! -e "$work/ran" ] && [ "$(snapshot)" = "$before" ] ||
        { echo "  status $status:"; cat "$work/out"; return 1; }
}
run="--world $work/world.json --lockstep"
w=$work
while IFS='|' read -r name what options; do
    # shellcheck disable=SC2086  # the options are words
    if [[ "$options" == --replay* ]]; then
        check "refused: $name" refused "$what" $options
    else
        check "refused: $name" refused "$what" $run $options -- touch "$work/ran"
    fi
done <<EOF_CASES
--log and --record on one file|--log and --record name one file|--log $w/x.csv --record $w/x.csv
--svg and --metrics on one file, spelt otherwise|--svg and --metrics name one file|--svg $w/x.svg --metrics $w/sub/../x.svg
--log and --pcap through a link to the folder|--log and --pcap name one file|--log $w/x.csv --pcap $w/link/x.csv
--metrics and --log, one of them relative|--log and --metrics name one file|--metrics $w/x.csv --log $(realpath --relative-to=. "$w/x.csv")
--svg on the world file|--svg names the world file|--svg $w/world.json
--log on the world file through a link to the folder|--log names the world file|--log $w/link/world.json
--metrics on a hard link of the world file|--metrics names the world file|--metrics $w/hard.json
--pcap on a symbolic link to the world file|--pcap names the world file|--pcap $w/soft.json
--record on the world file|--record names the world file|--record $w/world.json
a replay's --log on its recording|--log names the recording|--replay $w/run.rec --log $w/run.rec
a replay's --svg on its recording, spelt otherwise|--svg names the recording|--replay $w/run.rec --svg $w/sub/../run.rec
a replay's --metrics and --log on one file|--log and --metrics name one file|--replay $w/run.rec --log $w/y.json --metrics $w/y.json
a FIFO that nothing reads, at once|--log: cannot write $w/fifo: nothing reads this FIFO|--log $w/fifo
--event-log and --log on one file|--log and --event-log name one file|--log $w/x.csv --event-log $w/x.csv
--event-log on the world file|--event-log names the world file|--event-log $w/soft.json
a replay's --event-log on its recording|--event-log names the recording|--replay $w/run.rec --event-log $w/run.rec
EOF_CASES

# Outputs apart from each other and from the inputs run as before.
"$sim" $run --duration 0.1 --log "$work/a.csv" --metrics "$work/a.json" --svg "$work/a.svg" -- sleep 10 >"$work/out" 2>&1
check "outputs apart run, and each is written" sh -c '[ $0 -eq 0 ] && [ -s "$1/a.csv" ] && [ -s "$1/a.json" ] && [ -s "$1/a.svg" ]' $? "$work"
finish
