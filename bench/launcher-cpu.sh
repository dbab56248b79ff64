#!/usr/bin/env bash
# CPU that mirevo-sim (the virtual dongle's process) uses while a program runs the
# link, pauses it and closes it, in ms of CPU per second of each phase.
#   bench/launcher-cpu.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build/default}
seconds=${2:-5}
ticks=$(getconf CLK_TCK)
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT
"$build/sim/mirevo-sim" -- "$build/bench/link-idle" "$seconds" >"$fifo" 2>/dev/null &
sim=$!
cpu() { awk '{print $14 + $15}' "/proc/$sim/stat"; }
while read -r phase; do
    before=$(cpu)
    sleep "$seconds"
    after=$(cpu)
    echo "$phase: $(( (after - before) * 1000 / ticks / seconds )) ms CPU per second"
done <"$fifo"
wait "$sim"
