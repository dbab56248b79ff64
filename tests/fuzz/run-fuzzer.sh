#!/usr/bin/env bash
# Runs a libFuzzer program for a bounded time ($FUZZ_SECONDS, default 60) from
# a copy of the saved inputs, so that the tree's corpus changes only by hand.
# An input that fails is left in the work folder and named on the way out.
# usage: run-fuzzer.sh FUZZER CORPUS
set -u
fuzzer=$1
seeds=$2
. "$(dirname "$0")/../check.sh"
workFolder fuzz
mkdir "$work/corpus"
cp "$seeds"/* "$work/corpus/"
"$fuzzer" -dict="$(dirname "$0")/world-file.dict" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the fuzzer found a failing input"
    KEEP=1
    exit "$status"
fi
