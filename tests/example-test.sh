#!/usr/bin/env bash
# An example program drives a simulated robot under mirevo-sim and prints its odometry.
# usage: example-test.sh MIREVO_SIM PROGRAM [ARGS...]
set -u
sim=$1; shift
. "$(dirname "$0")/check.sh"
workFolder example
out=$work/out
# A hang shows its output too: the program is ended well before ctest's time-out.
timeout -s INT -k 5 30 "$sim" --robots 7 -- "$@" 7 0.6 >"$out" 2>&1
status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "FAILED: exit status $status"; exit 1; }
grep -q "driving robot 7" "$out" || { echo "FAILED: no greeting"; exit 1; }
lines=$(grep -cE '^t +[0-9.]+ s +x +-?[0-9]+ +y +-?[0-9]+ +heading +-?[0-9]+ deg +steps -?[0-9]+ / -?[0-9]+$' "$out")
[ "$lines" -eq 3 ] || { echo "FAILED: $lines odometry lines, expected 3"; exit 1; }
echo "ok: the example drove robot 7 and printed its odometry"
