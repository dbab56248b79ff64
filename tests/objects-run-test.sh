#!/usr/bin/env bash
# Movable objects through the real launcher: a robot pushes a puck and a box
# along; the log gives each object's pose in a row of its own, the picture
# draws them where they ended, and a replay of the recording (without the
# world file) reproduces both byte for byte, as does the same run again; the event log
# names an object it touches, and agrees with the metrics, which give each
# object's start, end, pushes and the named regions it lies in; in the
# foraging world, eight robots push pucks about, several robots the same one.
# usage: objects-run-test.sh MIREVO_SIM SIM_CLIENT PYTHON EVENTS_AGREE FORAGER FORAGING_WORLD
set -u
sim=$1 client=$2 python=$3 eventsAgree=$4 forager=$5 foraging=$6
. "$(dirname "$0")/check.sh"
workFolder objects-run

# Robot 1 drives at 200 mm/s into the puck (obstacles[1]) 100 mm ahead; the
# box (obstacles[2]) stands aside, the fixed cylinder (obstacles[0]) too. The
# floor names regions: "corner" under the box, "nest" of two rectangles (the
# puck is pushed into the second), "home" under the puck's start and "far",
# which nothing reaches.
cat >"$work/world.json" <<'JSON'
{ "width": 1500, "height": 400,
  "obstacles": [ { "type": "cylinder", "x": 700, "y": 80, "radius": 30 },
                 { "type": "cylinder", "x": 300, "y": 200, "radius": 15, "movable": true, "mass": 0.01 },
                 { "type": "box", "x": 500, "y": 320, "width": 40, "height": 40, "movable": true, "mass": 0.2, "friction": 0.5 } ],
  "floor": [ { "type": "rect", "x": 500, "y": 320, "width": 100, "height": 60, "grey": 0.9, "name": "corner" },
             { "type": "rect", "x": 740, "y": 200, "width": 80, "height": 100, "grey": 0.8, "name": "nest" },
             { "type": "circle", "x": 300, "y": 200, "radius": 20, "grey": 0.8, "name": "home" },
             { "type": "rect", "x": 850, "y": 200, "width": 100, "height": 100, "grey": 0.8, "name": "nest" },
             { "type": "circle", "x": 1300, "y": 300, "radius": 50, "grey": 0.5, "name": "far" } ],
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
check "  ... and the metrics count its contacts with the obstacles, and the objects' with robots, as the event log has them" \
    "$python" "$eventsAgree" "$work/first.jsonl" "$work/first.json"
run second
rm "$work/world.json"
"$sim" --replay "$work/run.rec" --log "$work/replay.csv" --log-every 500 --svg "$work/replay.svg" \
    --metrics "$work/replay.json" >"$work/replay.out" 2>&1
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
# The metrics: each object's start and end, in the log's figures, how far and by
# whom it was pushed, the regions it lies in; the run's count of them.
check "the metrics give each object's journey and the regions it ends in" python3 - "$work/first.json" "$(puckX 3.000)" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
run, (puck, box) = m["run"], m["objects"]
end = float(sys.argv[2])
def fail(what): sys.exit(f"{what}: {json.dumps(m['objects'])} {json.dumps(run)}")
if list(m) != ["run", "robots", "objects"]: fail("the document's parts")
if list(run)[-4:] != ["lost_replies", "objects", "objects_moved", "objects_in"]: fail("the run's keys after its own")
if (run["objects"], run["objects_moved"]) != (2, 1): fail("two objects, one moved")
if list(run["objects_in"].items()) != [("corner", 1), ("nest", 1), ("home", 0), ("far", 0)]: fail("objects_in, in the file's order")
if (puck["object"], puck["type"], box["object"], box["type"]) != (1, "cylinder", 2, "box"): fail("which objects")
if puck["start"] != {"x_mm": 300.0, "y_mm": 200.0, "angle_deg": 0.0, "in": ["home"]}: fail("the puck's start")
if (puck["end"]["x_mm"], puck["end"]["y_mm"], puck["end"]["in"]) != (end, 200.0, ["nest"]): fail("the puck's end, as the log's")
if abs(puck["displacement_mm"] - (end - 300)) > 0.1 or abs(puck["distance_mm"] - (end - 300)) > 0.5: fail("pushed straight")
if not puck["moved"] or puck["pushed_by"] != [1] or puck["contacts"]["robots"]["count"] != 1: fail("by robot 1, once")
if box["start"] != box["end"] or box["end"]["in"] != ["corner"] or box["moved"] or box["distance_mm"] != 0: fail("the box")
if box["pushed_by"] != [] or box["contacts"]["robots"] != {"count": 0, "time_s": 0.0}: fail("the box untouched")
print("puck", puck["start"], "->", puck["end"], puck["contacts"])
PY
check "the same run again writes the same log and picture" \
    bash -c 'cmp "$1/first.csv" "$1/second.csv" && cmp "$1/first.svg" "$1/second.svg"' _ "$work"
check "the replay reproduces the objects' rows, picture and metrics byte for byte" \
    bash -c 'cmp "$1/first.csv" "$1/replay.csv" && cmp "$1/first.svg" "$1/replay.svg" && cmp "$1/first.json" "$1/replay.json"' _ "$work"
"$sim" --world "$foraging" --speed max --duration 30 --metrics "$work/foraging.json" --event-log "$work/foraging.jsonl" \
    -- "$forager" 8 >"$work/foraging.out" 2>&1
check "a foraging run: the objects' contacts with robots agree with the event log" \
    "$python" "$eventsAgree" "$work/foraging.jsonl" "$work/foraging.json"
check "  ... a dozen pucks, some moved, some by more than one robot, the nest named" python3 - "$work/foraging.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
run, objects = m["run"], m["objects"]
moved = [o for o in objects if o["moved"]]
print(run["objects"], "objects,", run["objects_moved"], "moved,", run["objects_in"], "; pushers:", [o["pushed_by"] for o in objects])
sys.exit(not (run["objects"] == len(objects) == 12 and run["objects_moved"] == len(moved) > 0
              and list(run["objects_in"]) == ["nest"] and any(len(o["pushed_by"]) > 1 for o in objects)
              and all(o["distance_mm"] >= o["displacement_mm"] for o in objects)))
PY
finish
