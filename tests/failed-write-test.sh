#!/usr/bin/env bash
# A write that fails in the middle of a run (a file over the size limit, as on
# a full disk, or a folder removed) is told in one line with the system's
# reason as it happens, within a second, and ends the run with exit 1: no
# output goes in place, a file that was there stays as it was, and no
# temporary file is left.
# usage: failed-write-test.sh MIREVO_SIM WALL_AVOIDER
set -u
sim=$1 avoider=$2
. "$(dirname "$0")/check.sh"
workFolder failed

cp "$(dirname "$0")/../sim/worlds/swarm.json" "$work/world.json"
# A recording to replay: a short run's.
"$sim" --world "$work/world.json" --count 20 --lockstep --speed max --duration 3 --record "$work/run.rec" \
    -- "$avoider" 1 >/dev/null 2>&1
check "a recording to replay" test -s "$work/run.rec"

untouched() {  # untouched FILE...: each says "was here" still, and has no temporary file beside it
    local file
    for file in "$@"; do
        grep -qx "was here" "$file" && ! ls "$file".partial-* >/dev/null 2>&1 || { echo "  $file:"; ls -la "$file"*; return 1; }
    done
}
toldOnce() {  # toldOnce OUT LINE: LINE, once, and the run's end
    [ "$(grep -cxF "$2" "$1")" -eq 1 ] && grep -qx "mirevo-sim: no output written: the .*'s files are incomplete" "$1" ||
        { sed 's/^/  /' "$1"; return 1; }
}

# Files over the size limit (as a full disk would refuse them): each output kind alone, then all together.
# The limit is in KiB; a run on simulated time needs 64 KiB for its clock page.
run="--world $work/world.json --count 20 --duration 600"
while IFS='|' read -r name limit what target options; do
    echo "was here" >"$work/$target"
    for other in a.csv a.json a.rec a.pcap; do echo "was here" >"$work/$other"; done
    # shellcheck disable=SC2086  # the options are words
    (ulimit -f "$limit"; exec "$sim" $options) >"$work/out" 2>&1
    status=$?
    check "over the size limit: $name: exit 1" test "$status" -eq 1 || sed 's/^/  /' "$work/out"
    check "  ... told as it happened, with the system's reason" \
        toldOnce "$work/out" "mirevo-sim: cannot write $what $work/$target: File too large; stopping the run"
    check "  ... the file that was there, and the others, untouched" \
        untouched "$work/$target" "$work/a.csv" "$work/a.json" "$work/a.rec" "$work/a.pcap"
done <<EOF_CASES
a log|4|the log|big.csv|$run --log $work/big.csv -- $avoider 1
a compressed log|4|the log|big.csv.gz|$run --log $work/big.csv.gz --log-every 1 -- $avoider 1
the metrics|4|the metrics|big.json|$run --metrics $work/big.json -- $avoider 1
a capture|4|the capture|big.pcap|$run --pcap $work/big.pcap -- $avoider 1
a recording|64|the recording|big.rec|$run --lockstep --record $work/big.rec -- $avoider 1
a log beside other outputs|64|the log|big.csv|$run --lockstep --log $work/big.csv --log-every 1 --metrics $work/a.json --record $work/a.rec --pcap $work/a.pcap -- $avoider 1
a replay's log|4|the log|big.csv|--replay $work/run.rec --log $work/big.csv --log-every 1 --metrics $work/a.json
EOF_CASES

# The outputs' folder removed in the middle of a run: told within a second of wall time.
mkdir "$work/gone"
"$sim" $run --log "$work/gone/run.csv" --metrics "$work/gone/run.json" -- "$avoider" 1 >"$work/out" 2>&1 &
launcher=$!
atExit "kill -KILL $launcher 2>/dev/null"
started() { ls "$work"/gone/run.csv.partial-* >/dev/null 2>&1 && grep -q "driving robot 1" "$work/out"; }
check "a run with its outputs in a folder" waitFor started
rm -rf "$work/gone"
removedAt=$(date +%s%N)
told() { grep -q "^mirevo-sim: cannot write the log $work/gone/run.csv: No such file or directory (.*was removed); stopping the run$" "$work/out"; }
waitFor told
elapsed=$(( ($(date +%s%N) - removedAt) / 1000000 ))
check "the folder removed: told within a second, with the system's reason ($elapsed ms)" sh -c '[ $0 -le 1000 ]' $elapsed ||
    sed 's/^/  /' "$work/out"
wait "$launcher"
check "  ... and the run ends with exit 1" test $? -eq 1
finish
