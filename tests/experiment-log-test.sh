#!/usr/bin/env bash
# What an experiment needs from a run, through the real launcher and a real
# controller built on the library: randomised starts (one start per seed, the
# spacing and the region held, what cannot fit refused); an event log that
# shows every contact the metrics count, however short, which a replay writes
# again byte for byte; the log's columns of what the controller received,
# equal to what the controller's own table holds; and the event log as an
# output like the others (refusals, a failed write, a usable prefix when the
# launcher is killed).
# usage: experiment-log-test.sh MIREVO_SIM SWARM_TABLE SIM_CLIENT PYTHON EVENTS_AGREE
set -u
sim=$1 table=$2 client=$3 python=$4 agree=$5
. "$(dirname "$0")/check.sh"
workFolder experiment

# An arena with a post in the middle, robots laid out at random in its left part.
cat >"$work/arena.json" <<'JSON'
{ "width": 800, "height": 600,
  "obstacles": [ { "type": "cylinder", "x": 400, "y": 300, "radius": 60 } ],
  "robots": [ { "address": 20, "x": 700, "y": 500, "heading": 45 } ],
  "placement": { "random": true, "min_spacing": 60, "region": { "x": 0, "y": 0, "width": 500, "height": 600 } } }
JSON

# --- randomised starts --------------------------------------------------------------
start() {  # start NAME SEED: the first sample of 20 robots in the crowd, at that seed
    "$sim" --world "$work/arena.json" --count 20 --seed "$2" --lockstep --speed max --duration 0.05 \
        --log "$work/$1.csv" -- "$client" 1 0 0 >/dev/null 2>"$work/$1.err" &&
        awk -F, 'NR > 1 && $1 == "0.000"' "$work/$1.csv" | cut -d, -f2-5 >"$work/$1.start"
}
check "a run with random starts" start seven 7 || cat "$work/seven.err"
check "  ... starts every robot" test "$(grep -c . "$work/seven.start")" -eq 20
start seven-again 7
check "the same seed gives the same start" cmp -s "$work/seven.start" "$work/seven-again.start"
start eight 8
check "another seed another start" \
    test "$(join -t, "$work/seven.start" "$work/eight.start" | awk -F, '$2 != $5 && $3 != $6' | wc -l)" -eq 19
spaced() {  # spaced START: the robots laid out at random are 60 mm from every robot, in their region, off the post
    "$python" - "$1" <<'EOF_PY'
import math, sys
robots = {int(a): (float(x), float(y), float(h)) for a, x, y, h in (l.split(",") for l in open(sys.argv[1]))}
fail = []
for a, (x, y, h) in robots.items():
    if a == 20:
        if (x, y, h) != (700, 500, 45): fail.append(f"robot 20, placed by the file, at {x, y, h}")
        continue
    if not (20 <= x <= 480 and 20 <= y <= 580): fail.append(f"robot {a} outside its region: {x, y}")
    if math.dist((x, y), (400, 300)) < 80: fail.append(f"robot {a} on the post: {x, y}")
    fail += [f"robots {a} and {b} {math.dist((x, y), robots[b][:2]):.1f} mm apart" for b in robots
             if b != a and math.dist((x, y), robots[b][:2]) < 60 - 0.15]  # the log's one decimal
if len({h for a, (x, y, h) in robots.items()}) < 15: fail.append("the headings are not drawn")
if fail: print("\n".join(fail))
sys.exit(bool(fail))
EOF_PY
}
for name in seven eight; do check "the spacing, the region and the file's own robot hold ($name)" spaced "$work/$name.start"; done

refused() {  # refused WORLD_TEXT COUNT EXPECTED: one line, exit 2, the program not run
    printf '%s\n' "$1" >"$work/bad.json"
    rm -f "$work/ran"
    "$sim" --world "$work/bad.json" --count "$2" --lockstep -- touch "$work/ran" >/dev/null 2>"$work/bad.err"
    local status=$?
    [ "$status" -eq 2 ] && [ "$(cat "$work/bad.err")" = "$3" ] && [ ! -e "$work/ran" ] ||
        { echo "  status $status:"; cat "$work/bad.err"; return 1; }
}
check "a region too small for the robots is refused" refused \
    '{ "width": 800, "height": 600, "placement": { "random": true, "min_spacing": 100, "region": { "x": 0, "y": 0, "width": 200, "height": 200 } } }' 10 \
    "mirevo-sim: $work/bad.json: placement: the region (0, 0, 200 x 200 mm) cannot hold 10 robots 100 mm apart (at most 7): give a larger region or a smaller min_spacing"
check "a spacing closer than two bodies is refused" refused \
    '{ "width": 800, "height": 600, "placement": { "random": true, "min_spacing": 39 } }' 1 \
    "mirevo-sim: $work/bad.json: placement.min_spacing: must be at least 40 (mm between two robots' centres: they would overlap)"
check "a region outside the arena is refused" refused \
    '{ "width": 800, "height": 600, "placement": { "random": true, "region": { "x": 700, "y": 0, "width": 200, "height": 200 } } }' 1 \
    "mirevo-sim: $work/bad.json: placement.region: must lie inside the arena (0, 0 to 800, 600)"

# --- a swarm's contacts, and what its controller received ---------------------------
swarm() {  # swarm NAME [OPTIONS...]: 20 robots for 10 s of the controller's clock, then its table
    local name=$1; shift
    "$sim" --world "$work/arena.json" --count 20 --seed 3 --lockstep --speed max --noise --loss 0.2 \
        --log "$work/$name.csv" --log-every 50 --metrics "$work/$name.json" --event-log "$work/$name.jsonl" "$@" \
        -- "$table" 20 10 >"$work/$name.table" 2>"$work/$name.err"
}
check "a swarm's run" swarm crowd --record "$work/crowd.rec" || cat "$work/crowd.err"
check "  ... meets walls, the post and other robots" \
    test "$(grep -o '"with":{"[a-z]*"' "$work/crowd.jsonl" | sort -u | wc -l)" -eq 3
check "the event log shows every contact the metrics count, and for as long" \
    "$python" "$agree" "$work/crowd.jsonl" "$work/crowd.json"
shortContacts() {  # more robot contacts counted than the log's rows every 50 ms show
    "$python" - "$work/crowd.csv" "$work/crowd.json" <<'EOF_PY'
import csv, json, sys
seen, before = 0, {}
for r in csv.DictReader(open(sys.argv[1])):
    seen += r["robot_contact"] == "1" and before.get(r["address"]) != "1"
    before[r["address"]] = r["robot_contact"]
counted = sum(r["contacts"]["robots"]["count"] for r in json.load(open(sys.argv[2]))["robots"])
print(f"  the metrics count {counted} robot contacts, the log's rows show {seen}")
sys.exit(not counted > seen)
EOF_PY
}
check "  ... the short ones too, which fall between the log's rows" shortContacts
"$sim" --replay "$work/crowd.rec" --event-log "$work/replayed.jsonl" --metrics "$work/replayed.json" >/dev/null 2>"$work/replay.err"
check "a replay of the run writes its event log again, byte for byte" cmp -s "$work/crowd.jsonl" "$work/replayed.jsonl" ||
    { cat "$work/crowd.err" "$work/replay.err"; diff "$work/crowd.jsonl" "$work/replayed.jsonl" | head -n 6; }

received() {  # the log's last rows of what each robot's replies brought equal the controller's table at its end
    "$python" - "$work/crowd.csv" "$work/crowd.table" <<'EOF_PY'
import csv, sys
last = {}
for r in csv.DictReader(open(sys.argv[1])):
    last[int(r["address"])] = r
names = ([f"rx_prox{s}" for s in range(8)] + [f"rx_prox_ambient{s}" for s in range(8)] +
         [f"rx_ground{s}" for s in range(4)] + [f"rx_ground_ambient{s}" for s in range(4)] +
         ["rx_acc_x", "rx_acc_y", "rx_acc_z", "rx_battery", "rx_selector", "rx_tv_remote", "rx_charging",
          "rx_odo_x_mm", "rx_odo_y_mm", "rx_odo_heading_deg", "rx_left_steps", "rx_right_steps"])
fail, noisy, compared = [], 0, 0
for line in open(sys.argv[2]):
    address, *table = (int(v) for v in line.split())
    row = last[address]
    for name, got in zip(names, table):
        logged = float(row[name])
        # The library gives the heading in whole degrees of the tenths that came.
        if (abs(logged - got) >= 1) if name == "rx_odo_heading_deg" else logged != got:
            fail.append(f"robot {address} {name}: the log says {row[name]}, the controller's table {got}")
        compared += 1
    noisy += row["rx_battery"] != row["battery"] or row["rx_prox_ambient0"] != row["rx_prox_ambient1"]
if compared != 20 * len(names): fail.append(f"compared {compared} values")
if noisy == 0: fail.append("no noise in what the robots sent")
if fail: print("\n".join(fail[:10]))
sys.exit(bool(fail))
EOF_PY
}
check "the log's rx_ columns hold what the controller's table holds, value for value" received
lostSome() { "$python" -c 'import json, sys; m = json.load(open(sys.argv[1])); sys.exit(not m["run"]["lost_replies"] > 0)' "$work/crowd.json"; }
check "  ... though replies were lost on the way" lostSome

# --- the event log as an output -------------------------------------------------------
once() {  # once EXPECTED_STATUS EXPECTED_LINE OPTIONS...: that status and that line on stderr
    local status=$1 line=$2; shift 2
    "$sim" --lockstep --speed max --duration 1 "$@" -- "$client" 1 40 40 >/dev/null 2>"$work/once.err"
    local got=$?
    [ "$got" -eq "$status" ] && grep -qxF "$line" "$work/once.err" || { echo "  status $got:"; cat "$work/once.err"; return 1; }
}
check "an event log in a folder that is not there is refused at the start" once 2 \
    "mirevo-sim: --event-log: cannot write $work/none/e.jsonl: No such file or directory" --event-log "$work/none/e.jsonl"
check "an event log that cannot be written is told, status 1" once 1 \
    "mirevo-sim: cannot write the event log /dev/full: No space left on device" \
    --world "$work/arena.json" --count 20 --event-log /dev/full
"$sim" --world "$work/arena.json" --count 20 --seed 3 --lockstep --speed max --event-log "$work/short.jsonl.gz" \
    --metrics "$work/short.json" --duration 5 -- "$table" 20 10 >/dev/null 2>&1
check "an event log named .gz is compressed" gzip -t "$work/short.jsonl.gz"
gzip -dc "$work/short.jsonl.gz" >"$work/short.jsonl"
check "  ... and holds the contacts that the metrics count" "$python" "$agree" "$work/short.jsonl" "$work/short.json"

echo "was here" >"$work/killed.jsonl"
"$sim" --world "$work/arena.json" --count 20 --seed 3 --lockstep --event-log "$work/killed.jsonl" \
    -- "$table" 20 1000 >/dev/null 2>&1 &
launcher=$!
wholeLines() {  # wholeLines: the temporary event log holds at least 3 events, each a whole JSON line
    set -- "$work"/killed.jsonl.partial-*
    [ -e "$1" ] && [ "$(grep -c . "$1")" -ge 3 ] && "$python" -c '
import json, sys
data = open(sys.argv[1]).read()
sys.exit(not data.endswith("\n") or not all(json.loads(l)["event"] for l in data.splitlines()))' "$1"
}
check "a running launcher's event log holds whole lines on disk" waitFor wholeLines
kill -KILL "$launcher"
{ wait "$launcher"; } 2>/dev/null
check "  ... and still does when it is killed" wholeLines
check "  ... and the file that was there is untouched" grep -qx "was here" "$work/killed.jsonl"
finish
