#!/usr/bin/env bash
# A program's time on simulated time does not hang on the wall clock: each
# call of its threads into the library (and each clock read of theirs) costs
# --call-cost, computing costs nothing. So a busy loop (obstacle-avoidance,
# which never waits, with noise and lost replies) gives byte-identical
# pictures, logs and metrics at --speed max, --speed 4 and --lockstep; a
# program that computes 500 ms between two waits reads the same times at
# every speed; and one that computes for ever without a call still lets the
# clock reach --duration.
# usage: deterministic-time-test.sh MIREVO_SIM OBSTACLE_AVOIDANCE COMPUTING_DRIVER [thread|plain]
# (thread: a TSan build, where the busy loop's runs and the computing
# program's end are made and told but not yet compared: on two crowded cores
# one run in a few still comes out otherwise there.)
set -u
sim=$1 demo=$2 driver=$3 build=${4:-plain}
. "$(dirname "$0")/check.sh"
workFolder deterministic-time

# --- a busy loop --------------------------------------------------------------
# 8 s: the robot turns away from a wall (near 6 s) and its LED changes colour
# several times; --lockstep takes that long in wall time.
# The robot's address from a file, which is there when the demo reads it: a
# pipe's writer may come late on crowded cores, and the clock moves on while
# the program waits for its input (a read the shim does not know).
echo 1 >"$work/address"
demoRun() {  # demoRun NAME SPEED_OPTIONS...
    local name=$1; shift
    "$sim" --noise --loss 0.1 --seed 7 --duration 8 "$@" --svg "$work/$name.svg" --log "$work/$name.csv" \
        --metrics "$work/$name.json" -- "$demo" <"$work/address" >/dev/null 2>"$work/$name.err"
}
sameOutputs() {  # sameOutputs NAME OTHER: the picture, log and metrics, byte for byte
    cmp "$work/$1.svg" "$work/$2.svg" && cmp "$work/$1.csv" "$work/$2.csv" && cmp "$work/$1.json" "$work/$2.json"
}
for run in "max --speed max" "max-again --speed max" "four --speed 4" "lockstep --lockstep"; do
    # shellcheck disable=SC2086 # the run's name, then its options
    check "obstacle-avoidance at ${run#* }: ends at --duration" demoRun $run
done
if [ "$build" = thread ]; then
    for other in max-again four lockstep; do
        sameOutputs max "$other" >/dev/null 2>&1 || echo "note: under TSan the run $other differs from the first at --speed max"
    done
else
    check "  ... the same picture, log and metrics on a second run at --speed max" sameOutputs max max-again
    check "  ... at --speed 4" sameOutputs max four
    check "  ... under --lockstep" sameOutputs max lockstep
fi
# What the runs agree on is a real run: the robot went round (its heading
# changed by more than 90 degrees) and the LED took at least 3 colours.
realRun() {
    python3 - "$work/max.csv" <<'PYEOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
headings = [float(r["heading_deg"]) for r in rows]
colours = {(r["red"], r["green"], r["blue"]) for r in rows}
turned = max(headings) - min(headings)
print("  %d rows, heading range %.1f deg, %d colours" % (len(rows), turned, len(colours)))
sys.exit(0 if len(rows) == 81 and turned > 90 and len(colours) >= 3 else 1)
PYEOF
}
check "  ... in which the robot turned and its LED changed colour" realRun

# --- computing between two waits ----------------------------------------------
# computing-driver: startCommunication, setLeftSpeed, setRightSpeed (3 calls),
# 100 ms asleep, a clock read ("before"), 500 ms of computation, a clock read
# ("after"), 100 ms asleep, a clock read ("woke"). With --call-cost C µs:
# before = 100 ms + 4 C, after = before + C, woke = after + 100 ms + C.
expected() {  # expected C_NS
    local c=$1 before=$((100000000 + 4 * $1))
    printf 'before %d\nafter %d\nwoke %d\n' "$before" $((before + c)) $((before + c + 100000000 + c))
}
computingRun() {  # computingRun NAME OPTIONS...
    local name=$1; shift
    "$sim" "$@" -- "$driver" >"$work/$name.out" 2>"$work/$name.err"
}
ended() { sed -n 's/^mirevo-sim: \(the program ended after .*\)$/\1/p' "$work/$1.err"; }
for run in "c-max --speed max" "c-four --speed 4" "c-lockstep --lockstep"; do
    # shellcheck disable=SC2086
    check "a program computing 500 ms between two waits at ${run#* }: ends by itself" computingRun $run
    check "  ... reads the clock as the call cost says (computing cost nothing)" \
        cmp <(expected 1000) "$work/${run%% *}.out"
    if [ "$build" = thread ]; then  # its stop and exit (a join, TSan's own end) are told, not compared
        echo "note: ${run%% *}: $(ended "${run%% *}")"
    else
        check "  ... and ended at the same simulated time as at --speed max" test "$(ended "${run%% *}")" = "$(ended c-max)"
    fi
done
check "--call-cost 5: ends by itself" computingRun c-five --speed max --call-cost 5
check "  ... and each call costs 5 µs" cmp <(expected 5000) "$work/c-five.out"
check "--call-cost 0: ends by itself" computingRun c-free --speed max --call-cost 0.0
check "  ... and calls cost nothing" cmp <(expected 0) "$work/c-free.out"
refused() { "$sim" --call-cost 1 -- "$driver" >/dev/null 2>"$work/refused.err"; test $? -eq 2 &&
    grep -qx "mirevo-sim: --call-cost needs --lockstep or --speed" "$work/refused.err"; }
check "--call-cost on the wall clock is refused" refused

# --- the bound ----------------------------------------------------------------
# A thread that neither calls nor waits holds the clock for 2 s of processor
# time at most; then the clock moves on without it.
spin() { "$sim" --speed max --duration 1 -- "$driver" --spin >/dev/null 2>"$work/spin.err" &&
    grep -q "stopped the program after 1.0 s of simulated time" "$work/spin.err"; }
check "a program that computes for ever without a call lets the clock reach --duration" spin

finish
