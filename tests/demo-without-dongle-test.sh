#!/bin/bash
# A demo program with no dongle attached, as a user would meet it:
#   demo-without-dongle-test.sh RUNNER... -- PROGRAM
# It must write the prompt, take the address typed, report
# "Could not find/open device" and then keep running until it is stopped.
runner=()
while [ "$1" != "--" ]; do runner+=("$1"); shift; done
shift
program=$1
. "$(dirname "$0")/check.sh"
waitSeconds=30
prompt=$(printf '\r\nInsert the robot address: ')

workFolder demo-without-dongle
atExit 'kill "$pid" 2>/dev/null'
mkfifo "$work/in"

"${runner[@]}" "$program" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
trap '' PIPE  # set after the start, so that the program does not inherit it
exec 3>"$work/in"  # the program's keyboard, held open like a terminal

running() { kill -0 "$pid" 2>/dev/null; }
# The wrapper strips carriage returns: compare with the prompt as it would show.
shown_prompt=${prompt//$'\r'/}
promptAlone() { [ "$(cat "$work/out")" = "$shown_prompt" ] || [ "$(cat "$work/out")" = "$prompt" ]; }
deviceNotFound() { grep -qx "Could not find/open device" "$work/err"; }
# Alive a second later, having asked for nothing more.
runsOnForASecond() {
  for _ in $(seq 100); do running || return 1; sleep 0.01; done
}
askedOnce() { ! grep -q "Insert the robot address" <(tail -c +$((${#shown_prompt} + 1)) "$work/out"); }

# Each wait ends early when the program has ended.
waitFor eval 'promptAlone || ! running'
check "writes the prompt alone" promptAlone
echo 4711 2>/dev/null >&3  # (a program that has ended no longer reads it)
waitFor eval 'deviceNotFound || ! running'
check 'reports "Could not find/open device"' deviceNotFound
check "keeps running after the failed open" runsOnForASecond
check "does not ask again for the address" askedOnce
# The simulator runs on Linux only: only there does the hint offer it.
hint() { grep -q "^No dongle is plugged in: plug it in" "$work/err"; }
waitFor hint
check "says once that no dongle is plugged in" test "$(grep -c '^No dongle is plugged in' "$work/err")" -eq 1
case $program in
  *.exe) check "on Windows the hint names the WinUSB driver, not mirevo-sim" bash -c "
             grep -q '^No dongle is plugged in: .*WinUSB' '$work/err' && ! grep -q 'mirevo-sim' '$work/err'" ;;
  *) check "on Linux the hint offers mirevo-sim" grep -q '^No dongle is plugged in: .*mirevo-sim -- PROGRAM' "$work/err" ;;
esac

if [ "$failures" -ne 0 ]; then
  running || echo "the program ended (status $(wait "$pid"; echo $?))"
  echo "--- standard output:"; cat -A "$work/out"; echo "--- standard error:"; cat "$work/err"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
finish
