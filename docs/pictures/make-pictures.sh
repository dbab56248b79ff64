#!/usr/bin/env bash
# Makes the guide's pictures from the current code, into OUT_FOLDER:
#   drive-robot-run.svg     examples/drive-robot 1 10 under mirevo-sim on simulated time
#   make-demo.svg           what `make demo` draws: obstacle-avoidance for 30 s in the default world
#   tshark-detail-view.svg  tshark -O mirevo on the library's trace of drive-robot: a command and its reply
#   push.svg                a robot pushing a row of three standing robots and a puck, in lockstep
#   foraging.svg            the foraging world after a minute of tests/forager driving its eight robots
# The runs go at --speed max: on simulated time the pace changes nothing of
# what drive-robot (which acts on its own clock once its robot has answered)
# sends, so its picture and trace are those of a run in lockstep. The demo
# reacts to what it reads as fast as it gets round its loop, so each run of it
# draws another path in the same drawing of the world.
# `make pictures` writes them into docs/pictures; the pictures-current test
# compares the committed ones with what this script makes now.
# usage: make-pictures.sh BUILD_FOLDER SOURCE_FOLDER OUT_FOLDER
set -eu
build=$1 source=$2 out=$3
sim=$build/sim/mirevo-sim world=$source/sim/worlds/default.json
mkdir -p "$out"
scratch=$(mktemp -d "$out/.pictures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# run ARGS...: mirevo-sim, its lines shown only when it fails.
run() { "$sim" --world "$world" --speed max "$@" >/dev/null 2>"$scratch/log" || { cat "$scratch/log" >&2; exit 1; }; }

# Each picture is made in the scratch folder and moved into place whole.
run --duration 12 --svg "$scratch/drive-robot-run.svg" -- "$build/examples/drive-robot" 1 10
printf '1\n' | run --duration 30 --svg "$scratch/make-demo.svg" -- "$build/demos/obstacle-avoidance"
MIREVO_TRACE=$scratch/run.pcap run --duration 2 -- "$build/examples/drive-robot" 1 1
tshark -n -r "$scratch/run.pcap" -X lua_script:"$source/tools/wireshark/mirevo.lua" -O mirevo -Y mirevo \
    >"$scratch/detail.txt" 2>/dev/null
python3 "$source/docs/pictures/terminal-text-svg.py" "$scratch/detail.txt" "$scratch/tshark-detail-view.svg"

# Robot 1 drives at 150 mm/s into a row of three standing robots with a puck
# before them: they go along its wheels at its speed, the puck ahead.
cat >"$scratch/push.json" <<'JSON'
{ "name": "a push: one robot, a row of three, a puck", "width": 1000, "height": 300,
  "obstacles": [ { "type": "cylinder", "x": 320, "y": 150, "radius": 15, "movable": true, "mass": 0.01 },
                 { "type": "box", "x": 820, "y": 70, "width": 80, "height": 60, "movable": true, "mass": 1 } ],
  "robots": [ { "address": 1, "x": 100, "y": 150 }, { "address": 2, "x": 180, "y": 150 },
              { "address": 3, "x": 220.5, "y": 150 }, { "address": 4, "x": 261, "y": 150 } ] }
JSON
"$sim" --world "$scratch/push.json" --lockstep --speed max --duration 4 --svg "$scratch/push.svg" \
    -- "$build/tests/sim-client" 1 30 30 >/dev/null 2>"$scratch/log" || { cat "$scratch/log" >&2; exit 1; }
world=$source/sim/worlds/foraging.json
run --duration 60 --svg "$scratch/foraging.svg" -- "$build/tests/forager" 8

for picture in drive-robot-run.svg make-demo.svg tshark-detail-view.svg push.svg foraging.svg; do
    mv "$scratch/$picture" "$out/$picture"
done
