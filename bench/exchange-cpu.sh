#!/usr/bin/env bash
# CPU per exchange of the emulated dongle on its default path (the real libusb
# through umockdev): the launcher's and the program's threads, their total
# (children included, from getrusage), and the exchanges per second. Several
# runs; the figures are their medians.
#   bench/exchange-cpu.sh [BUILD_DIR] [SECONDS] [RUNS] [MIREVO-SIM-OPTIONS...] [-- PROGRAM [ARGS...]]
#   e.g. taskset -c 10,11 bench/exchange-cpu.sh build/default 10 5
# The program defaults to bench/swarm-driver driving one robot.
set -eu
build=$(cd "${1:-build/default}" && pwd)
seconds=${2:-10}
runs=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
options=() program=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift && program=("$@")
[ ${#program[@]} -gt 0 ] || program=("$build/bench/swarm-driver" 1)
ticks=$(getconf CLK_TCK)
warmup=2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "NAME TICKS" for each thread of PID, threads of one name summed (the kernel's comm, made unique per
# position so that two unnamed threads stay apart).
threads() {
    for t in /proc/"$1"/task/*; do
        read -r stat <"$t/stat" 2>/dev/null || continue
        local rest=${stat##*) }
        # shellcheck disable=SC2086
        set -- $rest
        echo "$(tr ' ' _ <"$t/comm") $(( ${12} + ${13} ))"
    done | awk '{ n[$1]++; name = n[$1] > 1 ? $1 "#" n[$1] : $1; print name, $2 }' | sort
}

one() {  # one RUN: prints "KEY VALUE" lines
    local run=$1
    /usr/bin/time -f "rusage %e %U %S" -o "$work/time" "$build/sim/mirevo-sim" --duration $((seconds + warmup + 1)) \
        ${options[@]+"${options[@]}"} -- "${program[@]}" </dev/null >/dev/null 2>"$work/err" &
    local timer=$! sim="" prog=""
    for _ in $(seq 100); do
        sim=$(pgrep -P "$timer" | head -1 || true)
        [ -n "$sim" ] && prog=$(pgrep -P "$sim" | head -1 || true)
        [ -n "$prog" ] && break
        sleep 0.05
    done
    sleep "$warmup"
    threads "$sim" >"$work/sim-before"; threads "$prog" >"$work/prog-before"
    sleep "$seconds"
    threads "$sim" >"$work/sim-after"; threads "$prog" >"$work/prog-after"
    wait "$timer" || true
    local packets
    packets=$(sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$work/err")
    read -r _ wall user sys <"$work/time"
    awk -v p="${packets:-0}" -v w="$wall" -v u="$user" -v s="$sys" -v d="$((seconds + warmup + 1))" 'BEGIN {
        rate = p / d; print "exchanges/s", rate; print "total(rusage)", p ? (u + s) * 1000 / p : 0 }'
    for side in sim prog; do
        join "$work/$side-before" "$work/$side-after" | awk -v side="$side" -v t="$ticks" -v s="$seconds" \
            -v p="${packets:-0}" -v d="$((seconds + warmup + 1))" '
            { ms = ($3 - $2) * 1000 / t / (s * p / d); sum += ms; print (side == "sim" ? "launcher:" : "program:") $1, ms }
            END { print (side == "sim" ? "launcher" : "program"), sum }'
    done
}

for run in $(seq "$runs"); do one "$run"; done >"$work/all"
echo "mirevo-sim ${options[*]:-} -- ${program[*]}: $runs runs of ${seconds} s, medians, ms of CPU per exchange"
awk '!seen[$1]++ { print $1 }' "$work/all" | while read -r key; do
    values=$(awk -v k="$key" '$1 == k { print $2 }' "$work/all" | sort -g)
    count=$(wc -l <<<"$values")
    median=$(sed -n "$(( (count + 1) / 2 ))p" <<<"$values")
    printf "%-28s %8.3f   (%s)\n" "$key" "$median" "$(tr '\n' ' ' <<<"$values" | sed 's/ $//')"
done
