#!/usr/bin/env bash
# A sweep of seeds as sim/records/README.md shows it: a batch of launcher runs
# given to GNU parallel. Each run leaves its metrics; the two runs of each seed
# give byte-identical metrics and logs (every command packet the same, under
# --lockstep); the seeds differ where the seed matters (lost replies). The
# example program runs in a sweep as well, each run with its own metrics.
# usage: sweep-test.sh MIREVO_SIM SIM_CLIENT DRIVE_ROBOT PYTHON
set -u
sim=$(realpath "$1")
client=$(realpath "$2")
example=$(realpath "$3")
python=$4
. "$(dirname "$0")/check.sh"  # before the cd below
workFolder sweep
mkdir "$work/sweep"
cd "$work"

parallel --jobs 4 --results sweep/{1}-{2} \
  "$sim" --lockstep --speed max --noise --loss 0.2 --seed {1} --duration 5 \
    --log sweep/log-{1}-{2}.csv.gz --metrics sweep/metrics-{1}-{2}.json -- "$client" 1 30 20 \
  ::: 1 2 3 4 ::: a b </dev/null
check "every run of the sweep ended with status 0" test $? -eq 0
check "every run left its metrics" test "$(ls sweep/metrics-*.json | wc -l)" -eq 8
for seed in 1 2 3 4; do
    check "seed $seed: both runs gave byte-identical metrics" cmp -s sweep/metrics-$seed-a.json sweep/metrics-$seed-b.json
    # (compressed, the bytes follow where the wall clock had the stream flushed; the rows do not)
    check "seed $seed: and logs of byte-identical rows" cmp -s <(gzip -dc sweep/log-$seed-a.csv.gz) <(gzip -dc sweep/log-$seed-b.csv.gz)
done
"$python" - sweep/metrics-?-a.json >"$work/summary" <<'PY'
import json, sys
for name in sys.argv[1:]:
    m = json.load(open(name))
    print(m["run"]["seed"], m["run"]["duration_s"], m["run"]["exchanges"], m["run"]["lost_replies"],
          m["robots"][0]["distance_mm"])
PY
check "each run has its own seed and lasted 5 s of 1250 exchanges" \
    test "$(cut -d' ' -f1-3 "$work/summary" | tr '\n' ' ')" = "1 5.0 1250 2 5.0 1250 3 5.0 1250 4 5.0 1250 "
check "about a fifth of the replies were lost" \
    test "$(awk '$4 < 200 || $4 > 300' "$work/summary" | wc -l)" -eq 0
check "the seeds lost different replies" test "$(cut -d' ' -f4 "$work/summary" | sort -u | wc -l)" -gt 1
check "and drove the same path (the seed draws noise and loss, not the wheels)" \
    test "$(cut -d' ' -f5 "$work/summary" | sort -u | wc -l)" -eq 1

# The example program: a closed loop's scheduling is its own, so only the files are checked.
parallel --jobs 2 "$sim" --lockstep --seed {} --duration 2 --metrics sweep/example-{}.json -- "$example" 1 10 \
  ::: 1 2 </dev/null >/dev/null 2>&1
check "the example program's runs ended with status 0" test $? -eq 0
for seed in 1 2; do
    check "example, seed $seed: metrics of a 2 s run in which the robot moved" \
        "$python" -c 'import json, sys; m = json.load(open(sys.argv[1]))
sys.exit(not (m["run"]["seed"] == int(sys.argv[2]) and m["run"]["duration_s"] == 2.0 and m["robots"][0]["distance_mm"] > 50))' \
        sweep/example-$seed.json $seed
done

finish
