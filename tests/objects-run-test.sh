#!/usr/bin/env bash
# Movable objects through the real launcher: a robot pushes a puck and a box
# along; the log gives each object's pose in a row of its own, the picture
# draws them where they ended, and a replay of the recording (without the
# world file) reproduces both byte for byte, as does the same run again; the event log
# names an object it touches, and agrees with the metrics.
# usage: objects-run-test.sh MIREVO_SIM SIM_CLIENT PYTHON EVENTS_AGREE
set -u
sim=$1 client=$2 python=$3 eventsAgree=$4
. "$(dirname "$0")/check.sh"
workFolder objects-run

# Robot 1 drives at 200 mm/s into the puck (obstacles[1]) 100 mm ahead; the
# box (obstacles[2]) stands aside, the fixed cylinder (obstacles[0]) too.
cat >"$work/world.json" <<'JSON'
{ "width": 1500, "height": 400,
  "obstacles": [ { "type": "cylinder", "x": 700, "y": 80, "radius": 30 },
                 { "type": "cylinder", "x": 300, "y": 200, "radius": 15, "movable": true, "mass": 0.01 },
                 { "type": "box", "x": 500, "y": 320, "width": 40, "height": 40, "movable": true, "mass": 0.2, "friction": 0.5 } ],
  "robots": [ { "address": 1, "x": 200, "y": 200, "heading": 0 } ] }
JSON
run() {  # run NAME [OPTIONS...]: 3 s of the robot driving, with its log and picture
    local name=$1; shift
    "$sim" --world "$work/world.json" --lockstep --speed max --duration 3 --log "$work/$name.csv" --log-every 500 \
        --svg "$work/$name.svg" "$@" -- "$client" 1 40 40 >"$work/$name.out" 2>&1
}
run first --record "$work/run.rec" --event-log "$work/first.jsonl" --metrics "$work/first.json"
check "a run with movable objects ends with status 0" test $? -eq 0
check "the event log names the puck the robot meets as an object, by its index" \
    grep -q '"event":"contact_start","robot":1,"with":{"object":1}}' "$work/first.jsonl"
check "  ... and the metrics count its contacts with the obstacles, as the event log has them" \
    "$python" "$eventsAgree" "$work/first.jsonl" "$work/first.json"
run second
rm "$work/world.json"
"$sim" --replay "$work/run.rec" --log "$work/replay.csv" --log-every 500 --svg "$work/replay.svg" >"$work/replay.out" 2>&1
check "its recording replays without the world file" test $? -eq 0

check "the header ends in the object column" test "$(head -1 "$work/first.csv" | awk -F, '{print $NF}')" = object
rows() { grep "^$1,," "$work/first.csv"; }  # an object's rows at time $1: no address
check "a row for each movable object in each sample, after the robot's" \
    test "$(grep -c '^[0-9.]*,,' "$work/first.csv")" -eq $((2 * 7))
check "  ... naming the world file's obstacles[1] and obstacles[2], with every column" \
    test "$(rows 1.500 | awk -F, '{print NF ":" $NF}' | tr '\n' ' ')" = "81:1 81:2 "
check "  ... a robot's row has the object column empty" test "$(grep -c '^1.500,1,.*,$' "$work/first.csv")" -eq 1
puckX() { grep "^$1,,.*,1$" "$work/first.csv" | cut -d, -f3; }
check "the puck starts where the world file puts it" test "$(puckX 0.000)" = 300.0
# The robot meets it after some 0.3 s and pushes it at 200 mm/s, just ahead of its front.
check "  ... and is pushed along at the robot's speed" \
    python3 -c 'import sys; a, b = map(float, sys.argv[1:]); sys.exit(not abs(b - a - 200) < 2)' "$(puckX 2.000)" "$(puckX 3.000)"
robotX=$(grep '^3.000,1,' "$work/first.csv" | cut -d, -f3)
check "  ... ahead of the robot, touching it" \
    python3 -c 'import sys; r, p = map(float, sys.argv[1:]); sys.exit(not abs(p - r - 35) < 0.5)' "$robotX" "$(puckX 3.000)"
check "  ... on its line" test "$(grep '^3.000,,.*,1$' "$work/first.csv" | cut -d, -f4)" = 200.0
check "the box stands where it was" test "$(grep '^3.000,,.*,2$' "$work/first.csv" | cut -d, -f3-5)" = 500.0,320.0,0.0

check "the picture draws the objects where they ended" python3 - "$work/first.svg" "$(puckX 3.000)" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
objects = {e.get("data-object"): e for e in root.iter() if e.get("class") == "object"}
starts = [e for e in root.iter() if e.get("class") == "object-start"]
puck, box = objects["1"], objects["2"]
ok = (puck.tag == ns + "circle" and abs(float(puck.get("cx")) - float(sys.argv[2])) < 0.06
      and float(puck.get("cy")) == 400 - 200 and box.tag == ns + "rect" and len(starts) == 2
      and not any(e.tag == ns + "circle" and e.get("cx") == "300" for g in root.iter(ns + "g")
                  if g.get("id") == "obstacles" for e in g))
print("puck at", puck.get("cx"), puck.get("cy"), "box at", box.get("x"), box.get("y"))
sys.exit(0 if ok else 1)
PY
check "the same run again writes the same log and picture" \
    bash -c 'cmp "$1/first.csv" "$1/second.csv" && cmp "$1/first.svg" "$1/second.svg"' _ "$work"
check "the replay reproduces the objects' rows and picture byte for byte" \
    bash -c 'cmp "$1/first.csv" "$1/replay.csv" && cmp "$1/first.svg" "$1/replay.svg"' _ "$work"
finish
