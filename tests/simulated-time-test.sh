#!/usr/bin/env bash
# Programs under the launcher on simulated time (--lockstep, --speed): every
# way of waiting lasts its simulated length on every clock, at any speed; the
# program's time and the world's agree; --speed N never runs ahead of N x the
# wall clock; --duration ends a program that never opens the link; the demos'
# link exchanges about every 4 ms of simulated time.
# The same command packets give the same picture, byte for byte, on the
# emulated USB device (--usb) and on the fast link, the default there.
# usage: simulated-time-test.sh MIREVO_SIM CLOCK_PROBE WALL_AVOIDER OBSTACLE_AVOIDANCE STEADY_DRIVER
set -u
sim=$1 probe=$2 avoider=$3 demo=$4 steady=$5
. "$(dirname "$0")/check.sh"
workFolder simulated-time
wallNs() { date +%s%N; }

# Each line "NAME MONOTONIC_NS REALTIME_NS" of the probe lasted its simulated
# length on both clocks (no less, and no more than 1 ms over).
waitsLastTheirLength() {  # waitsLastTheirLength OUTPUT
    python3 - "$1" <<'EOF'
import sys
expected = {"thread-nanosleep": 0.3, "nanosleep": 1, "usleep": 0.5, "sleep": 1, "clock_nanosleep-absolute": 1,
            "poll": 0.25, "select": 0.25, "epoll_wait": 0.25, "cond_timedwait": 0.25, "cond_timedwait-reused": 0.25,
            "cond_timedwait-static": 0.25, "cond_timedwait-signalled": 0.1, "cond_timedwait-broadcast": 0.1,
            "sem_timedwait": 0.25,
            "timerfd": 0.25}
seen = {}
for line in open(sys.argv[1]):
    name, *values = line.split()
    if name in expected:
        seen[name] = [int(v) / 1e9 for v in values]
bad = [n for n in expected if n not in seen or any(not (expected[n] <= v <= expected[n] + 0.001) for v in seen[n])]
for n in bad:
    print("  %s: expected %s s, measured %s" % (n, expected[n], seen.get(n)))
# time() moved on to the next second after a wait of at most one second
t = [int(v) / 1e9 for v in next((l.split()[1:] for l in open(sys.argv[1]) if l.startswith("time ")), ["-1"])]
if not all(0 < v <= 1.001 for v in t):
    print("  time: %s" % t)
    bad.append("time")
sys.exit(1 if bad else 0)
EOF
}

# The program's own last reading of its clock and the launcher's simulated
# time at its end differ by at most one exchange interval (4 ms).
timesAgree() {  # timesAgree OUTPUT ERRORS
    python3 - "$1" "$2" <<'EOF'
import re, sys
program = [int(l.split()[2]) / 1e9 for l in open(sys.argv[1]) if l.startswith("program time")]
text = open(sys.argv[2]).read()
world = re.search(r"(?:ended|stopped the program) after ([0-9.]+) s of simulated time", text)
if not program or not world:
    print("  program %s, launcher %s" % (program[-1:] or None, world and world.group(1)))
    sys.exit(1)
gap = float(world.group(1)) - program[-1]
ok = -0.0040005 <= gap <= 0.0040005 if "ended" in world.group(0) else 0 <= gap <= 0.1040005  # %.3f rounds
if not ok:
    print("  program %.6f s, launcher %s s" % (program[-1], world.group(1)))
sys.exit(0 if ok else 1)
EOF
}

# --- every wait, at several speeds ---------------------------------------------
for speed in max 10 4; do
    began=$(wallNs)
    "$sim" --speed "$speed" -- "$probe" >"$work/probe-$speed" 2>"$work/probe-$speed.err"
    status=$?
    elapsed=$(( $(wallNs) - began ))
    check "--speed $speed: the probe ends by itself" test "$status" -eq 0
    check "--speed $speed: every wait lasts its simulated length on the monotonic and real-time clocks" \
        waitsLastTheirLength "$work/probe-$speed"
    check "--speed $speed: the program's time and the world's agree at its end" \
        timesAgree "$work/probe-$speed" "$work/probe-$speed.err"
    if [ "$speed" != max ]; then
        # the program's own time passed at most N times as fast as the wall
        # clock, less the 20 ms the clock may catch up after a hold
        programNs=$(sed -n 's/^program time //p' "$work/probe-$speed" | tail -n 1)
        check "--speed $speed: the clock never runs ahead of $speed x the wall clock" \
            test "$elapsed" -ge $(( ${programNs:-999999999999} / speed - 20000000 ))
    fi
done
"$sim" --lockstep -- "$probe" >"$work/probe-1" 2>"$work/probe-1.err"
check "--lockstep: every wait lasts its simulated length" waitsLastTheirLength "$work/probe-1"
check "--lockstep: the launcher says the run is on lockstep" grep -q "(lockstep)" "$work/probe-1.err"
check "--speed max: the launcher says so" grep -q "(speed max)" "$work/probe-max.err"

# --speed 1 is simulated time at the wall clock's pace: each 100 ms wait lasts
# exactly 100 ms of the program's clock, and the run may be recorded. (Here and
# below, --call-cost 0: the program's clock reads cost nothing, so that its
# times are its waits alone; deterministic-time-test.sh tests what they cost.)
"$sim" --speed 1 --call-cost 0 --duration 0.5 --record "$work/one.rec" -- "$probe" 100 >"$work/speed-1" 2>"$work/speed-1.err"
check "--speed 1 --record runs and ends at the duration" \
    sh -c 'test $1 -eq 0 && grep -q "stopped the program after 0.5 s" "$0"' "$work/speed-1.err" $?
check "  ... on simulated time: the program's waits last exactly their length" \
    sh -c 'grep -qx "program time 100000000" "$0" && grep -qx "program time 300000000" "$0"' "$work/speed-1"
check "  ... and the launcher says so" grep -q "(speed 1" "$work/speed-1.err"
check "  ... and writes its recording" test -s "$work/one.rec"

# A program whose exit waits for a thread that sleeps on simulated time: the clock moves on for it.
"$sim" --speed max --call-cost 0 -- "$probe" join >"$work/join" 2>"$work/join.err"
check "a program that waits at its exit for a sleeping thread ends" test $? -eq 0
check "  ... after that thread's 1 s, on both clocks" \
    sh -c 'grep -q "program time 1000000000" "$0" && grep -q "ended after 1.000 s" "$1"' "$work/join" "$work/join.err"

# --- --duration: the clock stops there, the program with it ----------------------
"$sim" --speed max --call-cost 0 --duration 2.5 -- "$probe" 100 >"$work/every" 2>"$work/every.err"
check "--duration ends a program on simulated time with 0" test $? -eq 0
check "the launcher stops it at the duration" grep -q "stopped the program after 2.5 s" "$work/every.err"
check "the program's last reading lies within 100 ms + 4 ms before the end" timesAgree "$work/every" "$work/every.err"
check "the program saw 2.5 s pass, 100 ms at a time" test "$(grep -c "program time" "$work/every")" -eq 25

# A program that waits at the prompt and never opens the link: simulated time passes all the same.
mkfifo "$work/silence"
exec 3<>"$work/silence"  # an input that never says anything, and never ends
"$sim" --speed max --duration 30 -- "$demo" <&3 >"$work/prompt" 2>"$work/prompt.err"
check "--speed max --duration ends a program stuck at its prompt" test $? -eq 0
check "  ... after the duration, without any command packet" \
    sh -c 'grep -q "stopped the program after 30.0 s" "$0" && grep -q "^mirevo-sim: 0 command packets" "$0"' "$work/prompt.err"
"$sim" --lockstep --duration 0.5 -- "$demo" <&3 >"$work/prompt1" 2>"$work/prompt1.err"
check "--lockstep --duration ends a program stuck at its prompt" \
    sh -c 'test $1 -eq 0 && grep -q "stopped the program after 0.5 s" "$0"' "$work/prompt1.err" $?

# --- the demos' link on simulated time ------------------------------------------
echo 1 | "$sim" --speed max --usb --duration 10 -- "$demo" >"$work/demo" 2>"$work/demo.err"
check "the demo runs at --speed max on the emulated USB device for 10 s of simulated time" \
    sh -c 'test $1 -eq 0 && grep -q "stopped the program after 10.0 s" "$0"' "$work/demo.err" $?
packets=$(sed -n 's/^mirevo-sim: \([0-9]*\) command packets$/\1/p' "$work/demo.err")
check "its link exchanged about every 4 ms of simulated time (${packets:-no} packets in 10 s)" \
    test "${packets:-0}" -ge 2400 -a "${packets:-0}" -le 2500
check "  ... and the launcher says it is on the emulated USB device" grep -q "(emulated USB, speed max, " "$work/demo.err"

"$sim" --speed max --duration 5 --svg "$work/run.svg" -- "$avoider" 1 >/dev/null 2>"$work/avoider.err"
check "a closed-loop program drives its robot at --speed max" \
    sh -c 'test $1 -eq 0 && grep -q "stopped the program after 5.0 s" "$0"' "$work/avoider.err" $?
check "  ... and its robot moved" python3 "$(dirname "$0")/check-svg.py" "$work/run.svg" 1 --moved 300

# --- the same packets, the same world: reruns and the fast link --------------------
for run in usb-1 usb-2 fast-1 fast-2; do
    # fast-1 on the default, fast-2 asks for it by name
    case $run in usb-*) link=(--usb);; fast-1) link=();; fast-2) link=(--fast-link);; esac
    "$sim" --speed max ${link[@]+"${link[@]}"} --duration 3 --svg "$work/$run.svg" -- "$steady" >/dev/null 2>"$work/$run.err"
    echo "$run: status $? $(grep 'command packets' "$work/$run.err")" >>"$work/runs"
done
check "an open-loop program's runs all end at the duration with the same number of packets" \
    test "$(cut -d' ' -f2- "$work/runs" | sort -u | wc -l)" -eq 1 || cat "$work/runs"
check "two runs on the emulated USB device draw the same picture, byte for byte" cmp -s "$work/usb-1.svg" "$work/usb-2.svg"
check "the fast link draws that picture too" cmp -s "$work/usb-1.svg" "$work/fast-1.svg"
check "  ... run after run" cmp -s "$work/fast-1.svg" "$work/fast-2.svg"
check "the robot moved in it" python3 "$(dirname "$0")/check-svg.py" "$work/usb-1.svg" 1 --moved 50
echo 1 | "$sim" --speed max --duration 5 -- "$demo" >/dev/null 2>"$work/fast-demo.err"
check "the demo runs on the fast link, the default at --speed, exchanging about every 4 ms" \
    sh -c 'test $1 -eq 0 && grep -q "stopped the program after 5.0 s" "$0" &&
           n=$(sed -n "s/^mirevo-sim: \([0-9]*\) command packets$/\1/p" "$0") && test "$n" -ge 1200 -a "$n" -le 1250' \
    "$work/fast-demo.err" $?
"$sim" --fast-link -- true 2>"$work/fast-alone.err"
check "--fast-link alone is refused with one line and exit 2" \
    sh -c 'test $1 -eq 2 && test "$(wc -l <"$0")" -eq 1 && grep -q "needs --lockstep or --speed" "$0"' "$work/fast-alone.err" $?
for both in "--usb" "--pcap $work/never.pcap"; do
    # shellcheck disable=SC2086 # the option and its value
    "$sim" --lockstep --fast-link $both -- true 2>"$work/fast-usb.err"
    check "--fast-link with ${both%% *} is refused with one line and exit 2, writing nothing" \
        sh -c 'test $1 -eq 2 && test "$(wc -l <"$0")" -eq 1 && grep -q "fast-link" "$0" && test ! -e "$2"' \
        "$work/fast-usb.err" $? "$work/never.pcap"
done

for bad in 0 -2 abc nan 2e6; do
    "$sim" --speed "$bad" -- true 2>"$work/bad-speed.err"
    check "--speed $bad is refused with one line and exit 2" \
        sh -c 'test $1 -eq 2 && test "$(wc -l <"$0")" -eq 1 && grep -q "speed takes a factor above 0 or max" "$0"' \
        "$work/bad-speed.err" $?
done

exec 3<&-
check "nothing is left in the temporary folder" test -z "$(ls -A "$TMPDIR")"
finish
