#!/usr/bin/env bash
# Simulated-time runs side by side on two cores: each must reach its
# --duration, however the runs crowd each other. A program that starts while
# the launcher is slow to be scheduled again after its fork is where the
# clock once stalled (it moved 4 ms per 200 ms of wall time).
# usage: clock-stress-test.sh MIREVO_SIM SIM_CLIENT PYTHON [ROUNDS RUNS]
set -u
sim=$1
client=$2
python=$3
rounds=${4:-4}
runs=${5:-6}
. "$(dirname "$0")/check.sh"
workFolder clock-stress
pids=()
atExit 'kill "${pids[@]}" 2>/dev/null'

# Two of the processors this test may use, so that the runs crowd each other as on CI.
cores=$("$python" -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
duration=2
# A run takes a few seconds here even under a sanitizer; stalled, it took 100 s.
limit=${CLOCK_STRESS_LIMIT:-60}

# The simulated second the run's log has reached (written when the run ends).
reached() { tail -n 1 "$1" 2>/dev/null | cut -d, -f1; }
# The simulated time on the clock page of a launcher that is still running
# (its 64-bit count of ns follows the magic, the version and three clock bases).
clockOf() {
    "$python" -c 'import struct, sys; print("%.3f" % (struct.unpack_from("<q", open(sys.argv[1], "rb").read(), 32)[0] / 1e9))' \
        "$TMPDIR/mirevo-sim.$1/clock" 2>/dev/null || echo "?"
}

for round in $(seq "$rounds"); do
    pids=()
    for run in $(seq "$runs"); do
        link=(); [ $((run % 2)) -eq 1 ] && link=(--usb)  # both transports crowd each other
        taskset -c "$cores" "$sim" --lockstep --speed max "${link[@]+"${link[@]}"}" --duration "$duration" \
            --log "$work/$round-$run.csv" -- "$client" 1 40 40 >/dev/null 2>"$work/$round-$run.err" &
        pids+=($!)
    done
    started=$SECONDS
    for i in "${!pids[@]}"; do
        run=$((i + 1))
        while kill -0 "${pids[$i]}" 2>/dev/null && [ $((SECONDS - started)) -lt "$limit" ]; do sleep 0.2; done
        if kill -0 "${pids[$i]}" 2>/dev/null; then
            check "round $round, run $run of $runs at once on cores $cores reaches --duration $duration within $limit s" false
            echo "  stalled: its clock stood at $(clockOf "${pids[$i]}") s of simulated time"
            kill "${pids[$i]}"
            wait "${pids[$i]}"
            continue
        fi
        wait "${pids[$i]}"
        status=$?
        check "round $round, run $run of $runs at once ends with status 0" test $status -eq 0 ||
            sed 's/^/  /' "$work/$round-$run.err"
        check "round $round, run $run's log reaches $duration.000 s" test "$(reached "$work/$round-$run.csv")" = "$duration.000"
    done
done

finish
