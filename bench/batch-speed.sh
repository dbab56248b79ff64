#!/usr/bin/env bash
# Whether runs of mirevo-sim side by side slow each other: one run alone, then
# a batch of as many runs as cores given, each pinned to a core of its own, all
# at --speed max; prints each wall time and the batch's time over the lone
# run's (at most 1.5 when nothing shared between runs slows them). For a
# machine with 8 free cores or more: look at `uptime` first.
#   bench/batch-speed.sh [BUILD_DIR] [SECONDS] [CORES] [-- PROGRAM [ARGS...]]
#   e.g. bench/batch-speed.sh build/default 60 0-7
# CORES is a list for taskset (0-7, or 0,2,4,6); the program defaults to
# bench/swarm-driver driving one robot in the default world.
set -eu
build=$(cd "${1:-build/default}" && pwd)
seconds=${2:-60}
cores=${3:-0-7}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = -- ] && shift
program=("$@")
[ ${#program[@]} -gt 0 ] || program=("$build/bench/swarm-driver" 1)
list=()
for part in ${cores//,/ }; do
    case $part in
        *-*) for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do list+=("$c"); done ;;
        *) list+=("$part") ;;
    esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
run() {  # run CORE NAME: one run on CORE, its status and packets in NAME
    taskset -c "$1" "$build/sim/mirevo-sim" --speed max --duration "$seconds" -- "${program[@]}" \
        </dev/null >/dev/null 2>"$work/$2.err"
    echo $? >"$work/$2.status"
}
packets() { sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$work/$1.err"; }

began=$(now)
run "${list[0]}" alone
alone=$(awk -v a="$began" -v b="$(now)" 'BEGIN { print b - a }')
printf "one run alone on core %s: %.2f s (%s packets, status %s)\n" "${list[0]}" "$alone" "$(packets alone)" \
    "$(cat "$work/alone.status")"

began=$(now)
for i in "${!list[@]}"; do run "${list[$i]}" "batch-$i" & done
wait
batch=$(awk -v a="$began" -v b="$(now)" 'BEGIN { print b - a }')
for i in "${!list[@]}"; do
    printf "  batch run %d on core %s: %s packets, status %s\n" "$i" "${list[$i]}" "$(packets "batch-$i")" \
        "$(cat "$work/batch-$i.status")"
done
awk -v n="${#list[@]}" -v a="$alone" -v b="$batch" -v s="$seconds" 'BEGIN {
    printf "a batch of %d runs: %.2f s, %.2f x the run alone (%.1f x real time each)\n", n, b, b / a, s / b }'
