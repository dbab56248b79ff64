#!/usr/bin/env bash
# mirevo-sim runs programs unchanged against simulated robots, passes their exit
# status on and removes its testbed folder however the program ends.
# usage: launcher-test.sh MIREVO_SIM SIM_CLIENT
set -u
sim=$1
client=$2
failures=0
check() {  # check NAME CONDITION...
    local name=$1; shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$sim" --robots 300,4711 -- "$client" 4711 >"$work/out" 2>"$work/err"
status=$?
check "a libusb client talks to a simulated robot" test "$status" -eq 0
check "the client's output comes through" grep -q "robot 4711 answered" "$work/out"
check "one line names the simulated robots" \
    test "$(grep -c 'simulating 2 robots at addresses 300, 4711' "$work/err")" -eq 1

"$sim" --robots 5 -- "$client" 6 >/dev/null 2>&1
check "an unknown robot stays silent" test $? -eq 15

"$sim" -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exit 7' "$work/dir1" 2>/dev/null
check "the program's exit status is passed on" test $? -eq 7
check "the testbed folder is removed after a normal exit" test ! -e "$(cat "$work/dir1")"

"$sim" -- sh -c 'kill -TERM $$' 2>/dev/null
check "death by a signal gives 128 + the signal" test $? -eq 143

set -m  # own process group, so that SIGINT is not ignored as in a plain background job
"$sim" -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exec sleep 30' "$work/dir2" 2>/dev/null &
pid=$!
set +m
for _ in $(seq 100); do [ -s "$work/dir2" ] && break; sleep 0.1; done
sleep 0.2
kill -INT "$pid"
wait "$pid"
status=$?
check "Ctrl-C ends the program and the launcher" test "$status" -eq 130
check "the testbed folder is removed after Ctrl-C" test -s "$work/dir2" -a ! -e "$(cat "$work/dir2")"

"$sim" --loss 2 -- true 2>/dev/null
check "a bad option is refused" test $? -eq 2
"$sim" 2>/dev/null
check "a missing program is refused" test $? -eq 2
"$sim" -- /nonexistent/program 2>/dev/null
check "a program that cannot run gives 127" test $? -eq 127

"$sim" --robots 4711 --loss 1 --seed 3 -- "$client" 4711 >/dev/null 2>&1
check "with all replies lost the robot is silent" test $? -eq 15

total=13
echo "$((total - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
