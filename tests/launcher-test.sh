#!/usr/bin/env bash
# mirevo-sim runs programs unchanged against simulated robots in a simulated
# world, passes their exit status on, ends them after --duration, draws the
# picture of the run, refuses bad options with one line, and leaves nothing
# behind however it or the program ends.
# usage: launcher-test.sh MIREVO_SIM SIM_CLIENT WALL_AVOIDER CHECK_SVG
set -u
sim=$1 client=$2 avoider=$3 checkSvg=$4
. "$(dirname "$0")/check.sh"
workFolder launcher  # $TMPDIR: where the launchers' testbed folders go
noTestbeds() { [ -z "$(ls -A "$TMPDIR")" ]; }

# --- programs under the launcher ---------------------------------------------
"$sim" --robots 300,4711 -- "$client" 4711 >"$work/out" 2>"$work/err"
status=$?
check "a libusb client talks to a simulated robot" test "$status" -eq 0
check "the client's output comes through" grep -q "robot 4711 answered" "$work/out"
check "one line names the simulated robots" \
    test "$(grep -c 'simulating 2 robots at addresses 300, 4711 in room' "$work/err")" -eq 1

"$sim" --robots 5 -- "$client" 6 >/dev/null 2>&1
check "an unknown robot stays silent" test $? -eq 15

"$sim" -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exit 7' "$work/dir1" 2>/dev/null
check "the program's exit status is passed on" test $? -eq 7
check "the testbed folder is removed after a normal exit" test -s "$work/dir1" -a ! -e "$(cat "$work/dir1")"
check "the testbed lives in a folder named after the launcher" grep -q "/mirevo-sim\.[0-9]*/" "$work/dir1"
check "nothing is left in the temporary folder" noTestbeds

"$sim" sh -c 'exit 5' 2>/dev/null
check "a program named without -- runs" test $? -eq 5

"$sim" -- sh -c 'kill -TERM $$' 2>"$work/signalled"
check "death by a signal gives 128 + the signal" test $? -eq 143
"$sim" --lockstep -- sh -c 'kill -KILL $$' 2>"$work/killed"
check "  ... and is told as such" sh -c 'grep -q "^mirevo-sim: the program was killed by signal 15$" "$0" &&
    grep -q "^mirevo-sim: the program was killed by signal 9 after [0-9.]* s of simulated time$" "$1"' \
    "$work/signalled" "$work/killed"

"$sim" -- /nonexistent/program 2>/dev/null
check "a program that cannot run gives 127" test $? -eq 127

"$sim" --robots 4711 --loss 1 --seed 3 -- "$client" 4711 >/dev/null 2>&1
check "with all replies lost the robot is silent" test $? -eq 15

# --- Ctrl-C, several times: the program ends, the launcher with it, quietly ----
quietCtrlC=0
for round in 1 2 3 4 5; do
    # A background job of a script ignores SIGINT; env gives it back its default
    # (rather than job control in this script, whose job table bash can lose).
    env --default-signal=INT "$sim" -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exec "$1" 1' "$work/dir2" "$avoider" \
        >"$work/out2" 2>"$work/err2" &
    pid=$!
    waitFor grep -q "driving robot 1" "$work/out2"
    kill -INT "$pid"
    wait "$pid"
    status=$?
    if [ "$status" -eq 130 ] && [ ! -e "$(cat "$work/dir2")" ] && ! grep -q "CRITICAL\|IoctlClient\|ERROR" "$work/err2"; then
        quietCtrlC=$((quietCtrlC + 1))
    else
        echo "round $round: status $status"; cat "$work/err2"
    fi
done
check "Ctrl-C ends program and launcher with 130, removes the testbed and prints no GLib complaint" \
    test "$quietCtrlC" -eq 5

# --- what the program started ends with it ------------------------------------------
gone() { ! kill -0 "$1" 2>/dev/null; }
"$sim" -- sh -c 'sleep 60 & echo $! > "$0"; exit 4' "$work/left" 2>/dev/null
check "a program's background child ends with it; its status is the program's" \
    sh -c '[ "$0" -eq 4 ] && ! kill -0 "$(cat "$1")" 2>/dev/null' $? "$work/left"
"$sim" -- sh -c '(trap "" TERM; setsid sh -c "echo \$\$ > \"\$0\"; exec sleep 60" "$0" &); exit 0' "$work/escaped" 2>/dev/null
check "a descendant in a session of its own that ignores SIGTERM is ended too" \
    sh -c '[ "$0" -eq 0 ] && [ -s "$1" ] && ! kill -0 "$(cat "$1")" 2>/dev/null' $? "$work/escaped"
# A libusb program left running when its parent ends must not go on against a dongle that is gone.
"$sim" -- sh -c '"$1" 1 >"$0.out" 2>&1 & echo $! > "$0"; while ! grep -q "driving robot 1" "$0.out"; do sleep 0.1; done' \
    "$work/orphan" "$avoider" 2>"$work/orphan.err"
check "a forked link program ends with the launcher, not later by itself" \
    sh -c '[ "$0" -eq 0 ] && ! kill -0 "$(cat "$1")" 2>/dev/null' $? "$work/orphan"
check "and ends quietly" sh -c '! grep -q "Abort\|CRITICAL\|ERROR" "$0.err" "$0.out"' "$work/orphan"

# --- the launcher killed outright ------------------------------------------------
"$sim" -- sh -c 'echo $$ > "$0"; exec sleep 60' "$work/programPid" 2>/dev/null &
launcher=$!
waitFor test -s "$work/programPid"
program=$(cat "$work/programPid")
kill -KILL "$launcher"
wait "$launcher" 2>/dev/null
check "a program whose launcher is killed is ended too" waitFor gone "$program"
check "the killed launcher's testbed folder stays behind" test -d "$TMPDIR/mirevo-sim.$launcher"
mkdir "$TMPDIR/mirevo-sim.$$" "$TMPDIR/mirevo-sim.other"  # a live process's folder, and one not named by a pid
# A folder whose pid is gone from here but whose lock is held, as by a launcher in another pid namespace.
sh -c 'exit 0' &
deadPid=$!
wait "$deadPid"
mkdir "$TMPDIR/mirevo-sim.$deadPid"
(exec 9>"$TMPDIR/mirevo-sim.$deadPid/running"; flock 9; exec sleep 60) &
holder=$!
lockTaken() { ! flock -n "$TMPDIR/mirevo-sim.$deadPid/running" true; }
waitFor lockTaken
"$sim" -- true 2>/dev/null
check "the next launcher clears the folder of the dead one" test ! -e "$TMPDIR/mirevo-sim.$launcher"
check "folders of live processes and others are kept" test -d "$TMPDIR/mirevo-sim.$$" -a -d "$TMPDIR/mirevo-sim.other"
check "a folder whose lock is held is kept" test -d "$TMPDIR/mirevo-sim.$deadPid"
kill "$holder"
wait "$holder" 2>/dev/null
rm -rf "$TMPDIR/mirevo-sim.$$" "$TMPDIR/mirevo-sim.other" "$TMPDIR/mirevo-sim.$deadPid"

# --- --duration in lockstep, with the picture ------------------------------------
worlds=$(cd "$(dirname "$0")/../sim/worlds" && pwd)
"$sim" --world "$worlds/default.json" --lockstep --duration 5 --robots 1,2 --svg "$work/run.svg" -- "$avoider" 1 \
    >"$work/out3" 2>"$work/err3"
status=$?
check "--duration ends the run by itself with status 0" test "$status" -eq 0
check "the launcher says when it stopped the program" grep -q "stopped the program after 5.0 s of simulated time" "$work/err3"
check "--svg leaves a valid picture with one path per robot" "$checkSvg" "$work/run.svg" 1,2
check "the driven robot went a good way; the other stood still" \
    sh -c '"$0" "$1" 1,2 --moved 400 | grep -q "robot 2 moved less" && ! "$0" "$1" 1,2 --moved 400 | grep -q "robot 1"' \
    "$checkSvg" "$work/run.svg"
check "robot 1 starts where the world file puts it" grep -q 'data-address="1">' "$work/run.svg"
check "robot 1's path starts at (200, 300) mm" grep -q 'd="M200,400' "$work/run.svg"
check "without --progress the run prints no progress lines" bash -c "! grep -qE '^mirevo-sim: [0-9.]+ s of ' '$work/err3'"

"$sim" --lockstep --duration 5 --progress 2 -- "$avoider" 1 >/dev/null 2>"$work/progress"
check "--progress 2 says how far the run has got at 2 and 4 s of simulated time, in order" \
    test "$(grep -E '^mirevo-sim: [0-9.]+ s of 5 s of simulated time$' "$work/progress" | cut -d' ' -f2 | tr '\n' ' ')" = "2.0 4.0 "

"$sim" --lockstep --duration 1 --count 3 --svg "$work/count.svg" -- sh -c 'trap "" TERM; exec "$0" 1' "$avoider" \
    >/dev/null 2>"$work/err4"
check "a program that ignores SIGTERM is killed after the grace period, status 0" test $? -eq 0
check "--count N simulates addresses 1..N" "$checkSvg" "$work/count.svg" 1,2,3
check "robots are listed as a range" grep -q "addresses 1-3" "$work/err4"
check "nothing is left in the temporary folder after the runs" noTestbeds

# --- a temporary folder too long for the testbed's sockets ----------------------------
long=$work/$(printf 'd%.0s' $(seq 70))
mkdir "$long"
TMPDIR=$long timeout 60 "$sim" --robots 7 -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exec "$1" 7' "$work/long-dir" "$client" \
    >"$work/long-out" 2>&1
check "under a long TMPDIR the program still reaches the dongle" test $? -eq 0
check "the testbed goes to /tmp then" grep -q "^/tmp/mirevo-sim\.[0-9]*/" "$work/long-dir"
check "and is removed; nothing is left in the long folder" test ! -e "$(cat "$work/long-dir")" -a -z "$(ls -A "$long")"
edge=$(mktemp -d /tmp/mirevo-edge.XXXXXX)
edgeDir=$edge/$(printf 'e%.0s' $(seq $((44 - ${#edge}))))
mkdir "$edgeDir"
TMPDIR=$edgeDir timeout 60 "$sim" --robots 7 -- sh -c 'echo "$UMOCKDEV_DIR" > "$0"; exec "$1" 7' "$work/edge-dir" "$client" \
    >"$work/edge-out" 2>&1
check "a TMPDIR of 45 characters, the longest that fits, keeps the testbed" \
    sh -c '[ "$0" -eq 0 ] && [ "${#1}" -eq 45 ] && grep -q "^$1/mirevo-sim\." "$2"' $? "$edgeDir" "$work/edge-dir"
rm -rf "$edge"

# --- worlds by name, and angles of any size ----------------------------------------
(cd "$work" && "$sim" --world swarm -- true 2>"$work/err6")
check "--world swarm finds the shipped world by its name" grep -q "in hall for a swarm of 100" "$work/err6"
(cd "$work" && "$sim" --world swarm.json -- true 2>"$work/err6")
check "--world swarm.json finds it too" grep -q "in hall for a swarm of 100" "$work/err6"
printf '{ "width": 500, "height": 500, "obstacles": [ { "type": "box", "x": 250, "y": 250, "width": 10, "height": 10, "angle": 1e308 } ] }' \
    >"$work/turned-world.json"
"$sim" --world "$work/turned-world.json" -- true 2>"$work/err6"
check "a box turned 1e308 degrees is whole turns and a remainder" test $? -eq 0

# --- --view without a terminal -------------------------------------------------
setsid -w "$sim" --view -- sh -c 'echo plain output; exit 3' >"$work/out5" 2>"$work/err5" </dev/null
status=$?
check "--view without a terminal says so in one line and runs the program" \
    test "$status" -eq 3 -a "$(grep -c 'no live view: there is no terminal' "$work/err5")" -eq 1
check "the program's output is untouched then" test "$(cat "$work/out5")" = "plain output"

# --- bad command lines: one line, status 2 -------------------------------------
printf '{ "width": 1000, "height": 700, "obstacles": [ { "type": "cylinder", "x": 5, "y": 5, "radius": -3 } ] }' \
    >"$work/bad-world.json"
printf '{ "width": 1000, ' >"$work/broken-world.json"
printf '{ "width": 1e400, "height": 700 }' >"$work/huge-world.json"
refused() {  # refused EXPECTED-TEXT ARGS...: status 2, exactly one line naming what is wrong
    local expected=$1; shift
    "$sim" "$@" >"$work/bad-out" 2>"$work/bad-err"
    local status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/bad-err")" -eq 1 ] && grep -q -- "$expected" "$work/bad-err" &&
        [ ! -s "$work/bad-out" ] || { echo "  status $status: $(cat "$work/bad-err")"; return 1; }
}
check "--loss 2 is refused" refused "--loss takes a probability" --loss 2 -- true
check "--loss nan is refused" refused "--loss takes a probability" --loss nan -- true
check "--loss abc is refused" refused "--loss takes a probability" --loss abc -- true
check "--robots 1,1 is refused" refused "address 1 more than once" --robots 1,1 -- true
check "--robots 70000 is refused" refused "--robots takes robot addresses 0..65535" --robots 70000 -- true
check "--robots 1, is refused" refused "--robots takes" --robots 1, -- true
check "--count 0 is refused" refused "--count takes" --count 0 -- true
check "--count 101 is refused" refused "--count takes" --count 101 -- true
check "--robots with --count is refused" refused "not both" --robots 1 --count 2 -- true
check "--seed -1 is refused" refused "--seed takes" --seed -1 -- true
check "--duration 0 is refused" refused "--duration takes" --duration 0 -- true
check "--duration inf is refused" refused "--duration takes" --duration inf -- true
check "--progress 0 is refused" refused "--progress takes" --progress 0 -- true
check "a missing value is refused" refused "--loss" --loss
check "an unknown option is refused" refused "unknown option --fast" --fast -- true
check "a missing program is refused" refused "no PROGRAM" --count 2
check "a missing world file is refused" refused "$work/none.json" --world "$work/none.json" -- true
check "a bad world file gives its message" refused "bad-world.json: obstacles\[0\].radius" --world "$work/bad-world.json" -- true
check "a broken world file gives its message" refused "broken-world.json" --world "$work/broken-world.json" -- true
check "a number beyond the double range gives its place" \
    refused "huge-world.json: line 1, column 12: not valid JSON (a number outside the range of a double)" \
    --world "$work/huge-world.json" -- true
check "a folder given as the world is named as a folder" refused "$work: is a folder, not a world file" --world "$work" -- true
check "an endless world file is cut short" refused "/dev/zero: is larger than 1 MiB" --world /dev/zero -- true
check "an --svg folder that is not there is refused at once" refused "--svg: cannot write in" --svg "$work/no/such.svg" -- true
"$sim" --help >"$work/help" 2>&1
status=$?
helpComplete() {
    local option
    for option in --world --robots --count --noise --loss --seed --lockstep --speed --fast-link --usb --pcap --duration \
                  --progress --svg --view --web --help --version; do
        grep -q -- "$option" "$work/help" || return 1
    done
}
check "--help explains every option" test "$status" -eq 0
check "--help lists every option" helpComplete
fastLinkTold() {  # the wall clock needs no --speed, and the fast link answers in place of the program's libusb
    ! grep -A4 -- "--speed N|max" "$work/help" | grep -q "default 1" && grep -q "libusb is not exercised" "$work/help"
}
check "--help says the fast link leaves the program's libusb out, and gives --speed no default" fastLinkTold
check "--version names the program and the project's version" \
    test "$("$sim" --version 2>&1)" = "mirevo-sim $(libraryVersion "$(dirname "$0")/..")"
check "nothing is left in the temporary folder at the end" noTestbeds

[ -d "$work" ] || echo "the test's own folder $work vanished while it ran: something outside removed it"
finish
