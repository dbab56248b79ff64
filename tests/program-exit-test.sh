#!/usr/bin/env bash
# A program that returns from main with the library's link running, or paused
# (stopTransferData() and no stopCommunication()), ends at once: the library's
# locks and signals outlive the exit, so a communication thread still waiting
# on one cannot hold the process. On the wall clock and on simulated time.
# usage: program-exit-test.sh MIREVO_SIM PROGRAM_EXIT
set -u
sim=$1 program=$2
. "$(dirname "$0")/check.sh"
workFolder program-exit

for clock in wall simulated; do
    [ "$clock" = simulated ] && timing=(--lockstep) || timing=()
    for state in running paused; do
        # --duration bounds a program that hangs: then the launcher stops it and says so
        # (on simulated time at the wall clock's pace: a sanitizer's slow exit at --speed max
        # would be many simulated seconds).
        "$sim" "${timing[@]}" --duration 30 -- "$program" "$state" >"$work/out" 2>"$work/err"
        status=$?
        check "on the $clock clock, a program returning with the link $state ends by itself (exit $status)" \
            bash -c "[ $status = 0 ] && grep -q 'returning from main' '$work/out' && ! grep -q 'stopped the program' '$work/err'"
    done
done
finish
