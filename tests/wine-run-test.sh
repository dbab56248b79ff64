#!/bin/sh
# The wine wrapper that every Windows test runs through:
#   wine-run-test.sh WRAPPER WINEPREFIX PROBE
# a crash fails the run even where wine exits 0, exit statuses and standard input
# pass through, and no carriage return reaches the output.
wrapper=$1 prefix=$2 probe=$3
. "$(dirname "$0")/check.sh"
workFolder wine-run
out=$work/out
err=$work/err
noCarriageReturn() { ! grep -q "$(printf '\r')" "$@"; }

"$wrapper" "$prefix" "$probe" exit 3 >"$out" 2>"$err"
status=$?
check "the exit status passes through" test "$status" -eq 3 || echo "exit status $status, not 3"
check "standard output passes through" test "$(cat "$out")" = "$(printf 'first\nsecond')" || od -c "$out"
check "no carriage return comes through" noCarriageReturn "$out" "$err"
check "standard error passes through" test "$(cat "$err")" = "to stderr" || od -c "$err"

echo 4711 | "$wrapper" "$prefix" "$probe" echo >"$out" 2>"$err"
check "the echo run succeeds" test $? -eq 0 || cat "$err"
check "standard input arrives" test "$(cat "$out")" = "read 4711" || cat "$out"

# Wine exits 0 after a good share of crashes: each of several runs must fail.
for run in 1 2 3 4 5; do
  "$wrapper" "$prefix" "$probe" crash >"$out" 2>"$err"
  status=$?
  check "crash run $run fails" test "$status" -ne 0
  check "crash run $run keeps the output before the crash" test "$(head -n 1 "$out")" = "about to crash" ||
    echo "output: $(cat "$out"), status $status, standard error: $(cat "$err")"
done
finish
