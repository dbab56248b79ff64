#!/bin/bash
# A demo program with no dongle attached, as a user would meet it:
#   demo-without-dongle-test.sh RUNNER... -- PROGRAM
# It must write the prompt, take the address typed, report
# "Could not find/open device" and then keep running until it is stopped.
runner=()
while [ "$1" != "--" ]; do runner+=("$1"); shift; done
shift
program=$1
prompt=$(printf '\r\nInsert the robot address: ')

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- standard output:"; cat -A "$work/out"; echo "--- standard error:"; cat "$work/err"; exit 1; }
mkfifo "$work/in"

"${runner[@]}" "$program" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"  # the program's keyboard, held open like a terminal

# Waits up to 30 s for a condition, failing early if the program has ended.
until_true() {
  for _ in $(seq 3000); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended (status $(wait "$pid"; echo $?)) while waiting for: $2"
    sleep 0.01
  done
  fail "timed out waiting for: $2"
}

# The wrapper strips carriage returns: compare with the prompt as it would show.
shown_prompt=${prompt//$'\r'/}
until_true '[ "$(cat "$work/out")" = "$shown_prompt" ] || [ "$(cat "$work/out")" = "$prompt" ]' "the prompt alone"
echo 4711 >&3
until_true 'grep -qx "Could not find/open device" "$work/err"' '"Could not find/open device"'

# Running on: alive a second later, having asked for nothing more.
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the failed open"
  sleep 0.01
done
grep -q "Insert the robot address" <(tail -c +$((${#shown_prompt} + 1)) "$work/out") && fail "asked again for the address"

kill "$pid"
wait "$pid" 2>/dev/null
echo "$(basename "$program"): prompt, address taken, \"Could not find/open device\", running until stopped"
