#!/usr/bin/env bash
# log-trajectories.png: the plotting example of sim/records/README.md ("Plotting
# trajectories with pandas"), cut out of it and run as it stands on the log of
# obstacle-avoidance for 60 s of simulated time with noise in the default room.
# The demo's path differs from run to run, so the test does not compare it;
# `make pictures` makes it again.
# usage: log-trajectories.sh BUILD_FOLDER SOURCE_FOLDER OUT.png
set -eu
build=$1 source=$2 out=$3
scratch=$(mktemp -d "$(dirname "$out")/.log-trajectories.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
printf '1\n' | "$build/sim/mirevo-sim" --world "$source/sim/worlds/default.json" --speed max --noise --duration 60 \
    --log "$scratch/run.csv.gz" --metrics "$scratch/run.json" -- "$build/demos/obstacle-avoidance" >/dev/null 2>&1
awk '$0 == "## Plotting trajectories with pandas" { on = 1; next }
     on && $0 == "```python" { block = 1; next }
     block && $0 == "```" { exit }
     block { print }' "$source/sim/records/README.md" >"$scratch/plot.py"
(cd "$scratch" && /usr/bin/python3 plot.py)
mv "$scratch/trajectories.png" "$out"
