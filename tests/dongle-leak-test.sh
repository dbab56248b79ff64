#!/usr/bin/env bash
# A run of the launcher keeps nothing of what its dongle handled: on the
# emulated USB device, on the wall clock and on simulated time, and through
# --fast-link, a run of 100 robots ends with no report from LeakSanitizer.
# Registered in the AddressSanitizer build only, whose LeakSanitizer checks
# the launcher as it exits.
# usage: dongle-leak-test.sh MIREVO_SIM PROGRAM SUPPRESSIONS
set -u
sim=$1 program=$2 suppressions=$3
. "$(dirname "$0")/check.sh"
workFolder dongle-leak

# GLib's slice allocator would keep a leaked object in a block of its own that
# it still holds, where LeakSanitizer cannot tell it from a live one. Full
# stacks: GLib and umockdev are built without frame pointers.
export G_SLICE=always-malloc
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=30"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"

# name | launcher options
while IFS='|' read -r name options; do
    # shellcheck disable=SC2086 # the options are words
    "$sim" --world swarm --count 100 --duration 2 $options -- "$program" 1 >"$work/out" 2>"$work/err"
    status=$?
    packets=$(sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$work/err")
    check "$name: the run reaches its end" test "$status" -eq 0
    check "$name: the dongle answered the program" test "${packets:-0}" -gt 100
    check "$name: nothing leaks" bash -c '! grep -q LeakSanitizer "$1"' _ "$work/err" || cat "$work/err"
done <<'CASES'
emulated device, wall clock|
emulated device, simulated time|--speed max --usb
fast link|--speed max
CASES
finish
