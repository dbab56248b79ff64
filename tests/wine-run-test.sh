#!/bin/sh
# The wine wrapper that every Windows test runs through:
#   wine-run-test.sh WRAPPER WINEPREFIX PROBE
# a crash fails the run even where wine exits 0, exit statuses and standard input
# pass through, and no carriage return reaches the output.
wrapper=$1
prefix=$2
probe=$3
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

"$wrapper" "$prefix" "$probe" exit 3 >"$out" 2>"$err"
status=$?
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
[ "$(cat "$out")" = "$(printf 'first\nsecond')" ] || fail "standard output: $(od -c "$out")"
grep -q "$(printf '\r')" "$out" "$err" && fail "a carriage return came through"
[ "$(cat "$err")" = "to stderr" ] || fail "standard error: $(od -c "$err")"

echo 4711 | "$wrapper" "$prefix" "$probe" echo >"$out" 2>"$err" || fail "echo run failed: $(cat "$err")"
[ "$(cat "$out")" = "read 4711" ] || fail "standard input did not arrive: $(cat "$out")"

# Wine exits 0 after a good share of crashes: each of several runs must fail.
for run in 1 2 3 4 5; do
  "$wrapper" "$prefix" "$probe" crash >"$out" 2>"$err"
  status=$?
  [ "$status" -ne 0 ] || fail "crash run $run passed"
  [ "$(head -n 1 "$out")" = "about to crash" ] || fail "output before the crash lost: $(cat "$out"), status $status, standard error: $(cat "$err")"
done
echo "wine wrapper: crashes fail, statuses, input and output pass through"
