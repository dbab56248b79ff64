#!/usr/bin/env bash
# How much mirevo-sim's resident memory grows over a long run: 100 robots of the
# swarm world driven by swarm-driver, RSS of the launcher at 60 s and at 600 s of
# simulated time, on the emulated USB device (--usb) and on the fast link.
#   bench/rss-growth.sh [BUILD_DIR] [FIRST_S] [LAST_S]   (default build/default 60 600)
set -eu
build=${1:-build/default}
first=${2:-60}
last=${3:-600}
worlds=$(cd "$(dirname "$0")/../sim/worlds" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }  # KiB
measure() {  # measure NAME [LAUNCHER OPTIONS...]
    local name=$1; shift
    local fifo=$work/marks
    rm -f "$fifo"; mkfifo "$fifo"
    "$build/sim/mirevo-sim" --speed max --duration "$((last + 5))" "$@" --world "$worlds/swarm.json" \
        -- "$build/bench/swarm-driver" 100 "$first,$last" >"$fifo" 2>"$work/stderr" </dev/null &
    local sim=$! at_first="" at_last="" line
    while read -r line; do
        case $line in
            "at $first s") at_first=$(rss "$sim") ;;
            "at $last s") at_last=$(rss "$sim") ;;
        esac
    done <"$fifo"
    wait "$sim" || { echo "$name: mirevo-sim failed:"; cat "$work/stderr"; return 1; }
    if [ -z "$at_first" ] || [ -z "$at_last" ]; then echo "$name: the driver printed no marks"; return 1; fi
    awk -v n="$name" -v a="$at_first" -v b="$at_last" -v f="$first" -v l="$last" 'BEGIN {
        printf "%-26s RSS %7.1f MiB at %d s, %7.1f MiB at %d s: %+8.1f MiB\n", n, a / 1024, f, b / 1024, l, (b - a) / 1024 }'
}
measure "emulated USB device" --usb
measure "fast link"
