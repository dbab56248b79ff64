#!/bin/bash
# Runs a Windows program under wine as a test would run a native one:
#   wine-run.sh WINEPREFIX PROGRAM [ARGS...]
# Carriage returns are stripped from both streams. A crash under wine may still
# exit 0, but wine always reports it as "wine: Unhandled ..." on standard
# error: that line turns the run into a failure.
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=${MIREVO_WINE:-/usr/lib/wine/wine64}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
trap 'kill "$child" 2>/dev/null' TERM INT

exec 4> >(stdbuf -o0 tr -d '\r')  # unbuffered: a prompt has no line end
out_filter=$!
exec 5> >(tee "$errors" | stdbuf -o0 tr -d '\r' >&2)
err_filter=$!
exec 6<&0  # a background job would otherwise read from /dev/null
"$wine" "$@" <&6 >&4 2>&5 4>&- 5>&- 6<&- &
child=$!
wait "$child"
status=$?
while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done  # a signal cut the first wait short
exec 4>&- 5>&-
wait "$out_filter" "$err_filter"  # both filters have written everything

if grep -q "wine: Unhandled" "$errors"; then
  echo "wine-run: the program crashed" >&2
  exit 70
fi
exit "$status"
