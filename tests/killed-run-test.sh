#!/usr/bin/env bash
# A launcher killed with SIGKILL in the middle of a run leaves every file that
# was there as it was, and beside each a temporary file (NAME.partial-XXXXXX)
# that holds a usable prefix of the run: the log's whole CSV rows, plain or
# gzip that zcat reads, the metrics so far as whole JSON, the recording's whole
# records, which replay up to where it was cut (and to the run's own log
# rows), the capture's whole pcap records. No process of the program's stays
# behind, grandchildren and the watchdog included. The launcher is killed once
# each output has been seen to hold a first flushed prefix.
# usage: killed-run-test.sh MIREVO_SIM WALL_AVOIDER PYTHON
set -u
sim=$1 avoider=$2 python=$3
. "$(dirname "$0")/check.sh"
workFolder killed

cp "$(dirname "$0")/../sim/worlds/swarm.json" "$work/world.json"
partial() { set -- "$work/$1".partial-*; [ -e "$1" ] && echo "$1"; }  # partial FILE: its temporary file
rows() {  # rows LOG: the log's rows as text (a compressed one through zcat, which stops at the last flush)
    case $1 in *.gz | *.gz.partial-*) zcat "$1" 2>/dev/null ;; *) cat "$1" ;; esac
}
gone() { ! kill -0 "$1" 2>/dev/null; }
cutAfter() { sed -n 's/^mirevo-sim: .*: cut short after \([0-9]*\) command packets, at [0-9.]* s of simulated time; replaying up to there$/\1/p' "$1"; }

# What each output's temporary file holds, in Python: CHECK FILE prints why it is not usable, or nothing.
cat >"$work/usable.py" <<'EOF_PY'
import json, struct, sys
kind, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
def fail(why):
    print(why)
    sys.exit(1)
if kind == "rows":
    if not data.endswith(b"\n"): fail("a torn last row")
    lines = data.decode().splitlines()
    if len(lines) < 2: fail("no row")
    columns = lines[0].count(",")
    torn = [l for l in lines if l.count(",") != columns]
    if torn: fail(f"{len(torn)} rows of another width: {torn[0]!r}")
elif kind == "metrics":
    metrics = json.loads(data)
    if not metrics["run"]["duration_s"] > 0 or not metrics["robots"]: fail(f"no metrics yet: {metrics['run']}")
elif kind == "pcap":
    if len(data) < 24 or struct.unpack_from("<I", data)[0] != 0xA1B2C3D4: fail("no pcap header")
    at, records = 24, 0
    while at < len(data):
        if at + 16 > len(data): fail(f"a torn record header at {at}")
        length = struct.unpack_from("<I", data, at + 8)[0]
        at += 16 + length
        records += 1
    if at != len(data): fail(f"a torn last record ({at - len(data)} bytes missing)")
    if records == 0: fail("no record")
EOF_PY
usable() { "$python" "$work/usable.py" "$@"; }
prefixed() {  # prefixed NAME LOG: every output of the run NAME holds a first flushed prefix
    local name=$1 log=$2 file
    file=$(partial "$name.$log") && rows "$file" | head -n 2 | grep -c . | grep -qx 2 || return 1
    file=$(partial "$name.json") && usable metrics "$file" >/dev/null 2>&1 || return 1
    file=$(partial "$name.pcap") && [ "$(stat -c %s "$file")" -gt 88 ] || return 1
    file=$(partial "$name.rec") && "$sim" --replay "$file" >"$work/$name.probe" 2>&1 &&
        [ "$(cutAfter "$work/$name.probe")" -gt 0 ]
}

killedRun() {  # killedRun NAME LOG: a run writing every kind of output over a file that was there, killed
    local name=$1 log=$2 kind
    for kind in svg "$log" json rec pcap; do echo "was here: $kind" >"$work/$name.$kind"; done
    "$sim" --world "$work/world.json" --count 3 --lockstep --duration 600 --log-every 20 \
        --svg "$work/$name.svg" --log "$work/$name.$log" --metrics "$work/$name.json" --record "$work/$name.rec" \
        --pcap "$work/$name.pcap" \
        -- sh -c 'echo $$ >"$0.program"; sleep 987654 & echo $! >"$0.sleep"; exec "$1" 1' "$work/$name" "$avoider" \
        >"$work/$name.out" 2>&1 &
    local launcher=$!
    check "$name: every output holds a first flushed prefix" waitFor prefixed "$name" "$log"
    local watchdog  # the launcher's child: /proc/PID/stat has the parent after the name and state
    watchdog=$(sed -n 's/^\([0-9]*\) (.*) [A-Za-z] \([0-9]*\) .*/\1 \2/p' /proc/[0-9]*/stat 2>/dev/null |
               awk -v launcher="$launcher" '$2 == launcher { print $1 }')
    kill -KILL "$launcher"
    wait "$launcher" 2>/dev/null
    check "$name: the launcher has its watchdog" test -n "$watchdog"
    check "$name: the program, its child and the watchdog end with the launcher" \
        waitFor sh -c '! kill -0 "$0" && ! kill -0 "$1" && ! kill -0 "$2"' \
        "$(cat "$work/$name.program")" "$(cat "$work/$name.sleep")" "${watchdog:-0}" 2>/dev/null
    for kind in svg "$log" json rec pcap; do
        check "$name: the .$kind that was there is untouched" grep -qx "was here: $kind" "$work/$name.$kind"
    done
    check "$name: the picture, drawn at the end, leaves no temporary file" sh -c '! ls "$0".svg.partial-* 2>/dev/null' "$work/$name"
    local file
    file=$(partial "$name.$log")
    rows "$file" >"$work/$name.rows"
    check "$name: the log's temporary file holds whole rows" usable rows "$work/$name.rows"
    file=$(partial "$name.json")
    check "$name: the metrics' temporary file is whole JSON of the run so far" usable metrics "$file"
    file=$(partial "$name.pcap")
    check "$name: the capture's temporary file holds whole pcap records" usable pcap "$file"
    file=$(partial "$name.rec")
    "$sim" --replay "$file" --log "$work/$name.replayed.csv" --log-every 20 >"$work/$name.replay" 2>&1
    check "$name: the cut recording replays, and says where it was cut" \
        sh -c '[ $0 -eq 0 ] && [ "$(cat "$1")" -gt 0 ]' $? <(cutAfter "$work/$name.replay") ||
        cat "$work/$name.replay"
    local common
    common=$(( $(grep -c . "$work/$name.rows") < $(grep -c . "$work/$name.replayed.csv") ?
               $(grep -c . "$work/$name.rows") : $(grep -c . "$work/$name.replayed.csv") ))
    check "$name: ... to the run's own log rows ($common in common)" \
        bash -c '[ "$0" -gt 1 ] && cmp -s <(head -n "$0" "$1") <(head -n "$0" "$2")' "$common" \
        "$work/$name.rows" "$work/$name.replayed.csv"
}
killedRun plain csv
killedRun compressed csv.gz
finish
