#!/usr/bin/env bash
# --record and --replay through the real launcher: a closed-loop program's run
# recorded, then replayed with no program (at --speed max, at --speed N, on the
# emulated USB device and on the fast link, the default) writes the run's picture, log and
# metrics byte for byte, from the recording alone; a file that is not a good
# recording is refused with one line and exit 2, writing nothing, and so are
# options that do not go together.
# usage: record-replay-test.sh MIREVO_SIM WALL_AVOIDER
set -u
sim=$1 avoider=$2
. "$(dirname "$0")/check.sh"
workFolder replay

# The world file is a copy that is gone before the replays: they need only the recording.
cp "$(dirname "$0")/../sim/worlds/swarm.json" "$work/world.json"
outputs() {  # outputs NAME LOG: the options that write NAME's picture, log (NAME.LOG), metrics and event log
    echo --svg "$work/$1.svg" --log "$work/$1.$2" --log-every 40 --metrics "$work/$1.json" --event-log "$work/$1.jsonl"
}
record() {  # record NAME LOG [OPTIONS...]: a run with noise and reply loss, what it writes and its recording
    local name=$1 log=$2; shift 2
    "$sim" --world "$work/world.json" --count 3 --noise --loss 0.1 --seed 7 --speed max --duration 2 "$@" \
        --record "$work/$name.rec" $(outputs "$name" "$log") -- "$avoider" 1 2 3 >"$work/$name.out" 2>&1
}
record usb csv --lockstep --usb
record fast csv.gz
"$sim" --world "$work/world.json" --count 3 --speed max --svg "$work/still.svg" -- true >/dev/null 2>&1
rm "$work/world.json"
packets() { sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$1"; }
check "the recorded run exchanged packets" test "$(packets "$work/usb.out")" -gt 300
moved() { [ -s "$work/still.svg" ] && [ -s "$work/usb.svg" ] && ! cmp -s "$work/still.svg" "$work/usb.svg"; }
check "  ... and its robots moved (its picture is not that of robots standing still)" moved
check "  ... its log has a row per robot every 40 ms of the 2 s" test "$(grep -c . "$work/usb.csv")" -eq $((1 + 3 * 51))
facts() { grep -q '"lost_replies": [1-9]' "$work/usb.json" && grep -q '"lockstep": true' "$work/usb.json"; }
check "  ... and its metrics count lost replies, with the run's --lockstep" facts

replayed() {  # replayed NAME OUT LOG [OPTIONS...]: exit status 0 and the replay's count of packets is the run's
    local name=$1 out=$2 log=$3; shift 3
    "$sim" --replay "$work/$name.rec" $(outputs "$out" "$log") "$@" >"$work/$out.out" 2>&1 &&
        grep -q "^mirevo-sim: replayed $(packets "$work/$name.out") command packets over 2.000 s of simulated time$" \
            "$work/$out.out"
}
same() {  # same NAME OUT LOG: OUT's picture, log (its rows, if compressed), metrics and events are NAME's, byte for byte
    cmp "$work/$1.svg" "$work/$2.svg" && cmp <(gzip -dcf "$work/$1.$3") <(gzip -dcf "$work/$2.$3") &&
        cmp "$work/$1.json" "$work/$2.json" && cmp "$work/$1.jsonl" "$work/$2.jsonl"
}
check "a replay at --speed max replays every packet" replayed usb max csv
check "  ... and writes the run's picture, log and metrics, byte for byte" same usb max csv
start=$(date +%s%N)
check "a replay at --speed 10 replays every packet" replayed usb ten csv --speed 10
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
check "  ... no faster than 10 x the wall clock (2 s in $elapsed ms)" test "$elapsed" -ge 200
check "  ... and writes the same picture, log and metrics" same usb ten csv
check "a run on the fast link replays too" replayed fast fast-replay csv.gz
check "  ... to its picture, compressed log's rows and metrics, byte for byte" same fast fast-replay csv.gz

# Bad recordings: each one line on stderr, exit 2, no picture, log or metrics.
good=$work/usb.rec
size=$(stat -c %s "$good")
bad=$work/bad.rec
flipByte() {  # flipByte OFFSET: the good file with one byte changed
    cp "$good" "$bad"
    printf "$(printf '\\x%02x' $(( $(od -An -tu1 -j "$1" -N1 "$good") ^ 0x55 )))" |
        dd of="$bad" bs=1 seek="$1" conv=notrunc status=none
}
refused() {  # refused WHAT: the replay of $bad says WHAT in one line and exits 2, writing nothing
    rm -f "$work/bad.svg" "$work/bad.csv" "$work/bad.json"
    "$sim" --replay "$bad" $(outputs bad csv) >"$work/bad.out" 2>&1
    local status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/bad.out")" -eq 1 ] && grep -q "^mirevo-sim: $bad: $1" "$work/bad.out" &&
        [ ! -e "$work/bad.svg" ] && [ ! -e "$work/bad.csv" ] && [ ! -e "$work/bad.json" ] ||
        { echo "  status $status:"; cat "$work/bad.out"; return 1; }
}
while IFS='|' read -r name make what; do
    eval "$make"
    check "refused: $name" refused "$what"
done <<EOF_CASES
not a recording (a world file)|cp "$(dirname "$0")/../sim/worlds/default.json" "$bad"|not a mirevo-sim recording
an empty file|: >"$bad"|not a mirevo-sim recording
the wrong magic|flipByte 3|not a mirevo-sim recording
another version|flipByte 21|a recording of version
cut short in the settings|head -c 40 "$good" >"$bad"|cut short
a packet's byte changed|flipByte $((size - 300))|damaged recording
the end's packet count changed|flipByte $((size - 10))|damaged recording
the checksum changed|flipByte $((size - 1))|damaged recording
bytes after the end|{ cat "$good"; echo x; } >"$bad"|damaged recording
a settings length past the file|flipByte 28|damaged recording
EOF_CASES
rm -f "$bad"
check "refused: a file that is not there" refused "cannot read"

# A recording cut short after its settings (a run that was killed) replays up
# to its last whole packet record, says where it was cut, and its log is the
# full replay's up to there.
recorded=$(packets "$work/usb.out")
cutReplays() {  # cutReplays REMOVED: the good file without its last REMOVED bytes
    local removed=$1 lost=0
    [ "$removed" -gt 25 ] && lost=$(( (removed - 25 + 72) / 73 ))  # 25: the end record; 73: a packet record
    head -c $((size - removed)) "$good" >"$bad"
    rm -f "$work/cut.csv"
    "$sim" --replay "$bad" --log "$work/cut.csv" --log-every 40 >"$work/cut.out" 2>&1 || { cat "$work/cut.out"; return 1; }
    grep -q "^mirevo-sim: $bad: cut short after $((recorded - lost)) command packets, at [0-9.]* s of simulated time; replaying up to there$" \
        "$work/cut.out" && grep -q "^mirevo-sim: replayed $((recorded - lost)) command packets over" "$work/cut.out" &&
        [ "$(grep -c . "$work/cut.csv")" -gt 1 ] &&
        cmp -s "$work/cut.csv" <(head -n "$(grep -c . "$work/cut.csv")" "$work/max.csv") ||
        { echo "  lost $lost of $recorded:"; cat "$work/cut.out"; return 1; }
}
while IFS='|' read -r name removed; do
    check "a recording cut $name replays up to its last whole packet" cutReplays "$removed"
done <<EOF_CUTS
within its end's checksum|3
within its end record|20
without its end|25
after a whole packet|$((25 + 73 * 10))
within a packet|200
EOF_CUTS
rm -f "$bad"

# Options that do not go together: one line, exit 2.
saysOne() {  # saysOne WHAT COMMAND...: exit 2 with the one line "mirevo-sim: WHAT..."
    local what=$1; shift
    "$@" >"$work/opt.out" 2>&1
    local status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/opt.out")" -eq 1 ] && grep -q "^mirevo-sim: $what" "$work/opt.out" ||
        { echo "  status $status:"; cat "$work/opt.out"; return 1; }
}
check "--replay runs no program" saysOne "--replay runs no PROGRAM" "$sim" --replay "$good" -- "$avoider" 1
check "--replay takes the world from the recording" saysOne "--replay takes no --world" "$sim" --replay "$good" --world swarm
check "--replay takes the seed from the recording" saysOne "--replay takes no --seed" "$sim" --replay "$good" --seed 2
check "--record and --replay together" saysOne "give --record or --replay, not both" \
    "$sim" --replay "$good" --record "$work/x.rec"
check "--record needs simulated time" saysOne "--record needs --lockstep or --speed" \
    "$sim" --record "$work/x.rec" -- "$avoider" 1
check "a replay's --log in a folder that is not there" saysOne "--log: cannot write" \
    "$sim" --replay "$good" --log "$work/nowhere/x.csv"
check "a replay's --metrics in a folder that is not there" saysOne "--metrics: cannot write in" \
    "$sim" --replay "$good" --metrics "$work/nowhere/x.json"
check "--record in a folder that is not there" saysOne "--record: cannot write" \
    "$sim" --lockstep --record "$work/nowhere/x.rec" -- "$avoider" 1
finish
