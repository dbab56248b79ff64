#!/bin/sh
# Keeps one wineserver and an initialised prefix for a whole test run, so that
# each program does not pay for starting them:
#   wine-session.sh start|stop WINEPREFIX
set -eu
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
server=${MIREVO_WINESERVER:-/usr/lib/wine/wineserver}
wine=${MIREVO_WINE:-/usr/lib/wine/wine64}
case $1 in
  start)
    mkdir -p "$WINEPREFIX"
    # Detached: the server outlives this script and must not hold its output open.
    "$server" -p </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
