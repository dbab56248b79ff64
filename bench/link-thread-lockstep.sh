#!/usr/bin/env bash
# What the library's link thread costs under mirevo-sim on simulated time at
# the wall clock's pace (--lockstep) against the wall clock itself: its CPU
# and its context switches per exchange (an exchange every 4 ms on both), and
# the ratio (at most 2 is the goal). The program is bench/link-idle: one
# robot, the main thread asleep, so every thread but the main one is the link's.
#   bench/link-thread-lockstep.sh [BUILD_DIR] [SECONDS] [MIREVO-SIM-OPTIONS...]
#   e.g. taskset -c 3,4 bench/link-thread-lockstep.sh build/default 10
set -eu
build=$(cd "${1:-build/default}" && pwd)
seconds=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

descendant() {  # descendant PID NAME: the first process below PID with that name
    local child
    for child in $(pgrep -P "$1"); do
        if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$2" ]; then echo "$child"; return; fi
        descendant "$child" "$2"
    done
}
# "CPU_NS SWITCHES" summed over the program's threads but its main one.
snap() {
    local pid=$1 task cpu=0 switches=0
    for task in /proc/"$pid"/task/*; do
        [ "${task##*/}" = "$pid" ] && continue
        cpu=$((cpu + $(cut -d' ' -f1 "$task/schedstat")))
        switches=$((switches + $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$task/status")))
    done
    echo "$cpu $switches"
}
measure() {  # measure NAME LAUNCHER-OPTIONS...: prints "CPU_MS_PER_EXCHANGE SWITCHES_PER_EXCHANGE"
    local name=$1; shift
    "$build/sim/mirevo-sim" --duration $((seconds + 4)) "$@" -- "$build/bench/link-idle" $((seconds + 3)) \
        >"$work/$name.out" 2>"$work/$name.err" &
    local sim=$! program="" tries
    for tries in $(seq 100); do
        grep -q running "$work/$name.out" 2>/dev/null && program=$(descendant "$sim" link-idle) && [ -n "$program" ] && break
        sleep 0.1
    done
    [ -n "$program" ] || { echo "$name: the program did not start" >&2; kill "$sim"; return 1; }
    sleep 1  # the first exchanges
    local before after
    before=$(snap "$program")
    sleep "$seconds"
    after=$(snap "$program")
    wait "$sim" || true
    echo "$before $after" | awk -v s="$seconds" -v n="$name" '{
        exchanges = s * 250
        printf "%-34s %.3f ms CPU per exchange  %5.1f context switches per exchange\n", n, ($3 - $1) / 1e6 / exchanges, ($4 - $2) / exchanges
        printf "%f\n", ($3 - $1) / 1e6 / exchanges > "/dev/stderr" }' 2>"$work/$name.cpu"
}
measure "wall clock (emulated USB)" "$@"
measure "--lockstep (fast link)" --lockstep "$@"
measure "--lockstep --usb (emulated USB)" --lockstep --usb "$@"
awk -v w="$(cat "$work/wall clock (emulated USB).cpu")" -v f="$(cat "$work/--lockstep (fast link).cpu")" \
    -v u="$(cat "$work/--lockstep --usb (emulated USB).cpu")" 'BEGIN {
    printf "the link thread under --lockstep costs %.2f x its cost on the wall clock (%.2f x with --usb)\n", f / w, u / w }'
