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

"$wine" "$@" 2> >(tee "$errors" | tr -d '\r' >&2) > >(tr -d '\r') &
child=$!
wait "$child"
status=$?
while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done  # a signal cut the first wait short
wait  # both filters have written everything

if grep -q "wine: Unhandled" "$errors"; then
  echo "wine-run: the program crashed" >&2
  exit 70
fi
exit "$status"
