#!/usr/bin/env bash
# loss-sweep.png: the worked experiment of docs/python.md ("A worked
# experiment"), cut out of the page and run as it stands, with mirevo.sim of
# this checkout, from a folder laid out as the checkout it speaks of
# (build/default is BUILD_FOLDER). The demo reacts to what it reads, so each
# run of the sweep draws other points; `make pictures` makes it again. What
# the experiment prints goes to stdout.
# usage: loss-sweep.sh BUILD_FOLDER SOURCE_FOLDER OUT.png
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) out=$3
scratch=$(mktemp -d "$(dirname "$out")/.loss-sweep.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build"
ln -s "$build" "$scratch/build/default"
awk '$0 == "## A worked experiment" { on = 1; next }
     on && $0 == "```python" { block = 1; next }
     block && $0 == "```" { exit }
     block { print }' "$source/docs/python.md" >"$scratch/experiment.py"
(cd "$scratch" && MIREVO_SIM=$build/sim/mirevo-sim MIREVO_LIBRARY=$build/lib/libpc-side-mirevo-library.so.0 \
    PYTHONPATH=$source/python /usr/bin/python3 experiment.py)
mv "$scratch/loss-sweep.png" "$out"
