#!/usr/bin/env bash
# How fast mirevo-sim runs a program on simulated time: simulated seconds per
# wall second and CPU per exchange (launcher and program together), for the
# demo with one robot, for the closed-loop swarm-driver with one robot and with
# 100 robots in the swarm world, and how fast the world alone replays the 100
# robots' run, and how many times as long as that replay the run took.
#   bench/simulated-speed.sh [BUILD_DIR] [SECONDS] [SPEED] [LAUNCHER OPTIONS...]   (SPEED default max)
#   e.g. bench/simulated-speed.sh build/default 10 max --usb   (the emulated USB device, not the fast link)
set -eu
build=${1:-build/default}
seconds=${2:-10}
speed=${3:-max}
shift $(( $# < 3 ? $# : 3 ))
extra=("$@")
worlds=$(cd "$(dirname "$0")/../sim/worlds" && pwd)
measure() {  # measure NAME INPUT MIREVO_SIM_OPTIONS... -- PROGRAM...
    local name=$1 input=$2; shift 2
    local log
    log=$(mktemp)
    /usr/bin/time -f "time %e %U %S" "$build/sim/mirevo-sim" --speed "$speed" --duration "$seconds" ${extra[@]+"${extra[@]}"} "$@" \
        <<<"$input" >/dev/null 2>"$log" || true
    local packets wall user sys
    packets=$(sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$log")
    read -r wall user sys < <(sed -n 's/^time //p' "$log")
    rm -f "$log"
    lastWall=$wall
    awk -v n="$name" -v s="$seconds" -v w="$wall" -v u="$user" -v y="$sys" -v p="${packets:-0}" 'BEGIN {
        printf "%-28s %6.2f x real time  %5d exchanges (one per %.2f ms simulated)  %.3f ms CPU per exchange\n",
               n, s / w, p, p ? s * 1000 / p : 0, p ? (u + y) * 1000 / p : 0 }'
}
measure "demo, 1 robot" 1 -- "$build/demos/obstacle-avoidance"
measure "swarm-driver, 1 robot" "" --world "$worlds/swarm.json" --count 1 -- "$build/bench/swarm-driver" 1
recording=$(mktemp)
trap 'rm -f "$recording"' EXIT
measure "swarm-driver, 100 robots" "" --world "$worlds/swarm.json" --count 100 --record "$recording" -- "$build/bench/swarm-driver" 100
runWall=$lastWall
# The world alone: the same run replayed from its packets, with no program and no link.
/usr/bin/time -f "%e" -o "$recording.time" "$build/sim/mirevo-sim" --replay "$recording" >/dev/null 2>&1 || true
awk -v s="$seconds" -v w="$(cat "$recording.time")" -v r="$runWall" 'BEGIN {
    printf "%-28s %6.2f x real time  (%.1f us per 4 ms step, placing the robots included; the run took %.2f x as long)\n",
           "its replay, the world alone", s / w, w * 4000 / s, r / w }'
rm -f "$recording.time"
