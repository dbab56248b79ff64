#!/usr/bin/env bash
# mirevo-sim --view under tmux: the arena, a robot and the simulated time appear
# on the screen, the program's prompt and output appear in the strip and the
# user's answer reaches the program; after the run (Ctrl-C, --duration) the
# terminal is as it was: main screen, cursor shown, line editing and echo on.
# usage: view-test.sh MIREVO_SIM WALL_AVOIDER
set -u
sim=$1 avoider=$2
. "$(dirname "$0")/check.sh"
waitSeconds=30
# waitFor for a condition of the running view: gives up at once if the run has ended.
waitLive() {
    local i
    for i in $(seq $((waitSeconds * 10))); do
        "$@" && return 0
        screen | grep -q "^exit status" && { screen | grep -v '^$' | tail -5; return 1; }
        sleep 0.1
    done
    return 1
}
workFolder view
# Each scenario gets a tmux server of its own.
scenario=0
socket() { echo "view-test-$$-$scenario"; }
tmux() { command tmux -L "$(socket)" -f /dev/null "$@"; }
cleanUp() {
    local i
    for i in $(seq 0 "$scenario"); do command tmux -L "view-test-$$-$i" kill-server 2>/dev/null; done
}
atExit cleanUp

screen() { tmux capture-pane -p -t view 2>/dev/null; }
shows() { screen | grep -q -- "$1"; }
showsRegex() { screen | grep -qE -- "$1"; }
flag() { tmux display -p -t view "#{$1}" 2>/dev/null; }
# A command in a fresh 100x30 tmux window; afterwards it records the exit status and the terminal settings.
start() {  # start LANG COMMAND
    scenario=$((scenario + 1))
    tmux new-session -d -s view -x 100 -y 30 -e "LANG=$1" \
        "$2; echo \"exit status \$?\"; stty -a > $work/stty; sleep 600"
}
restored() {
    [ "$(flag alternate_on)" = 0 ] && [ "$(flag cursor_flag)" = 1 ] && test -s "$work/stty" &&
        grep -qw icanon "$work/stty" && grep -qw echo "$work/stty" && grep -qw icrnl "$work/stty"
}
robotMark='[→↗↑↖←↙↓↘]'
simTime() { screen | sed -n 's/.*t = \([0-9.]*\) s.*/\1/p' | head -1; }
timeChangedFrom() { [ -n "$(simTime)" ] && [ "$(simTime)" != "$1" ]; }
timeMoves() { waitLive timeChangedFrom "$(simTime)"; }

# --- Unicode terminal, prompt answered at the keyboard, ended by Ctrl-C --------
rm -f "$work/stty"
start C.UTF-8 "$sim --view -- $avoider"
check "the view draws the arena frame" waitLive showsRegex '^ mirevo-sim .*t = [0-9.]+ s.*1 robot'
check "the arena has its walls" waitLive shows "┌──"
check "the program's prompt appears in the strip" waitLive showsRegex '^address: *$'
check "the view uses the alternate screen" test "$(flag alternate_on)" = 1
tmux send-keys -t view 1 Enter
check "the answer reaches the program, whose output appears in the strip" waitLive shows "wall-avoider: driving robot 1"
check "the typed answer is echoed after the prompt" shows "address: 1"
check "the robot is drawn as an arrow inside the arena" waitLive showsRegex "│.*$robotMark.*│"
check "the simulated time moves on" timeMoves
check "the robot list shows its address and reply rate" waitLive showsRegex '● +1 +[0-9]+\.[0-9]'
tmux send-keys -t view C-c
check "Ctrl-C ends the program and the launcher" waitFor shows "exit status 130"
check "the terminal is restored after Ctrl-C" waitFor restored
check "the program's output is shown again on the main screen" \
    test "$(screen | grep -c 'wall-avoider: driving robot 1')" -eq 1

# --- plain terminal, answer from a pipe, ended by --duration --------------------
rm -f "$work/stty"
start C "echo 7 | $sim --view --lockstep --duration 2 --robots 7 -- $avoider"
check "without Unicode the frame is plain ASCII" waitLive showsRegex '^\+-+\+'
check "the answer from the pipe reaches the program" waitFor shows "wall-avoider: driving robot 7"
check "the robot is drawn with an ASCII mark" waitFor showsRegex '\|.*[<>^v/\\].*\|'
check "--duration ends the run with status 0" waitFor shows "exit status 0"
check "the terminal is restored after --duration" waitFor restored

# --- Ctrl-] hands the keys to the view: pause, step one exchange, resume, and back --------
start C.UTF-8 "$sim --lockstep --view -- $avoider 1"
check "the view draws the run" waitLive showsRegex 't = [0-9.]+ s'
check "the simulated time moves on" timeMoves
tmux send-keys -t view C-]
check "Ctrl-] gives the keys to the view" waitLive shows "keys: p pause, s step"
tmux send-keys -t view p
check "p pauses the run" waitLive shows "pausing\|paused at"
pausedAt() { screen | sed -n 's/.*paused at \([0-9.]*\) s, exchange \([0-9]*\).*/\1 \2/p' | head -1; }
# Time and exchange show once the run is held: the exchange in flight has landed and the next one waits.
held() { [ -n "$(pausedAt)" ]; }
check "paused, the run is held and shows the time and the exchange it stands still at" waitLive held
read -r firstTime firstExchange <<< "$(pausedAt)"
heldAtExchange() { [ "$(pausedAt | cut -d' ' -f2)" = "$1" ]; }
# The program's next packet comes 4 ms after its last, or later when it was slow: the world, which
# steps in 4 ms, has moved on by one step or more.
movedOn() {
    local time
    time=$(pausedAt | cut -d' ' -f1)
    awk -v a="$firstTime" -v b="$time" 'BEGIN { n = (b - a) / 0.004; exit !(n > 0.5 && (n - int(n + 0.5))^2 < 1e-6) }'
}
statusLine() { echo "  the view shows: $(screen | grep -m1 't = ')"; }
tmux send-keys -t view s
check "s steps one exchange, and the run is held at the next" waitLive heldAtExchange $((firstExchange + 1)) ||
    statusLine
check "... with the world on by whole 4 ms steps" movedOn || statusLine
tmux send-keys -t view s
check "... and another s one more" waitLive heldAtExchange $((firstExchange + 2)) || statusLine
stepped=$(pausedAt)
# Held, nothing but a key lets the run on: it shows the same time and exchange for as long as one looks.
sleep 0.5
check "... and the run stays held there" test "$(pausedAt)" = "$stepped"
tmux send-keys -t view p
notPaused() { ! shows "pausing\|paused at"; }
check "p resumes the run" waitLive notPaused
check "the simulated time moves on again" timeMoves
tmux send-keys -t view C-]
noViewKeys() { ! shows "keys: p pause"; }
check "Ctrl-] gives the keys back to the program" waitLive noViewKeys
tmux send-keys -t view C-c
check "Ctrl-C still ends the program and the launcher" waitFor shows "exit status 130"

finish
