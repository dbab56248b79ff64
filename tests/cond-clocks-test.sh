#!/usr/bin/env bash
# Condition variables' clocks under the clock shim. It learns each one's clock
# when it is made: threads that make and destroy them on both clocks at once,
# at addresses that come and go, time out after their simulated length. It
# checks at start-up that the program's timed waits follow simulated time: a
# program whose condition variables it cannot see (one with a pthread_cond_init
# of its own) is refused, in one line, with exit 2, and never runs; any other
# program passes the check and runs, its time not moved by the check.
# usage: cond-clocks-test.sh MIREVO_SIM OWN_COND_INIT CLOCK_PROBE COND_CHURN
set -u
sim=$1 own=$2 probe=$3 churn=$4
. "$(dirname "$0")/check.sh"
workFolder cond-clocks

"$sim" --speed max -- "$churn" >"$work/churn" 2>"$work/churn.err"
check "condition variables made and destroyed by many threads at once time out after their simulated length" \
    sh -c 'test $1 -eq 0 && grep -q "^waits 720, wrong 0$" "$0"' "$work/churn" $? || head -n 5 "$work/churn" "$work/churn.err"

for mode in "--speed max" "--lockstep"; do
    # shellcheck disable=SC2086
    "$sim" $mode -- "$own" >"$work/out" 2>"$work/err"
    status=$?
    check "$mode: a program whose condition variables the shim cannot see exits 2" test "$status" -eq 2
    check "  ... it never runs" test ! -s "$work/out"
    check "  ... and the shim says why in one line" \
        sh -c 'test "$(grep -c "cannot run on simulated time" "$0")" -eq 1 &&
               grep -q "^mirevo-sim: own-cond-init cannot run on simulated time: a timed wait of 1.000 ms on a condition variable of the monotonic clock ended after 0.000 ms" "$0"' \
        "$work/err" || cat "$work/err"
done

# A program run beside the launcher (no clock page) is not checked: it runs.
"$own" >"$work/alone"
check "the same program runs by itself" grep -qx "the program ran" "$work/alone"

# Every process the program starts is checked and passes; the run's clock does
# not move for the check (and, with --call-cost 0, for nothing but the sleep).
"$sim" --speed max --call-cost 0 -- sh -c "\"$probe\" 100 & sleep 0.25; kill \$!" >"$work/probe" 2>"$work/probe.err"
check "a program started by a shell passes the check and runs" grep -q "^program time" "$work/probe"
check "  ... and its first 100 ms sleep ends at 100 ms of the run's time" \
    sh -c 'test "$(head -n 1 "$0")" = "program time 100000000"' "$work/probe" || head -n 3 "$work/probe" "$work/probe.err"
check "nothing is left in the temporary folder" test -z "$(ls -A "$TMPDIR")"
finish
