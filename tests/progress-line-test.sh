#!/usr/bin/env bash
# mirevo-sim's progress on a terminal, under tmux: a run on simulated time
# keeps one line in place with the simulated time reached and its speed, the
# --progress lines come whole above it, and the line shows where the run
# ended; with stderr not a terminal there is no such line.
# usage: progress-line-test.sh MIREVO_SIM STEADY_DRIVER
set -u
sim=$1 driver=$2
. "$(dirname "$0")/check.sh"
waitSeconds=30
workFolder progress-line
tmux() { command tmux -L "progress-line-test-$$" -f /dev/null "$@"; }
atExit 'tmux kill-server 2>/dev/null'

screen() { tmux capture-pane -p -t run 2>/dev/null; }
liveLines() { screen | grep -E '^mirevo-sim: [0-9.]+ s of 6 s of simulated time, [0-9.]+ times the wall clock$'; }
oneLiveLine() { [ "$(liveLines | wc -l)" = 1 ]; }
liveTime() { liveLines | sed -n 's/^mirevo-sim: \([0-9.]*\) s of.*/\1/p'; }
movedOn() { oneLiveLine && [ "$(liveTime)" != "$1" ]; }
ended() { screen | grep -q '^exit status'; }

tmux new-session -d -s run -x 100 -y 30 \
    "$sim --speed 2 --duration 6 --progress 1 -- $driver; echo \"exit status \$?\"; sleep 600"
check "on a terminal the run shows one line of its simulated time and speed" waitFor oneLiveLine
first=$(liveTime)
check "the line moves on in place (from $first s)" waitFor movedOn "$first"
check "the run ends" waitFor ended
screen >"$work/screen"
check "it exits 0 at its --duration" grep -qx 'exit status 0' "$work/screen"
check "one line in place shows where the run ended" bash -c "
    [ \"\$(grep -c 'times the wall clock\$' '$work/screen')\" = 1 ] &&
    grep -q '^mirevo-sim: 6.0 s of 6 s of simulated time, [0-9.]* times the wall clock\$' '$work/screen'"
speed=$(sed -n 's/.*time, \([0-9.]*\) times the wall clock$/\1/p' "$work/screen")
check "its speed is the pace of simulated time, about 2 at --speed 2 ($speed)" \
    awk -v s="$speed" 'BEGIN { exit !(s > 0.5 && s < 5) }'
check "the --progress lines come whole, above it" bash -c "
    [ \"\$(grep -cE '^mirevo-sim: [0-9.]+ s of 6 s of simulated time\$' '$work/screen')\" -ge 5 ] &&
    grep -A1 'times the wall clock\$' '$work/screen' | tail -1 | grep -q '^mirevo-sim: stopped the program after 6.0 s'"

"$sim" --speed max --duration 6 --progress 1 -- "$driver" 2>"$work/stderr"
check "with stderr not a terminal: the --progress lines and no line in place" bash -c "
    [ \"\$(grep -cE '^mirevo-sim: [0-9.]+ s of 6 s of simulated time$' '$work/stderr')\" -ge 5 ] &&
    ! grep -q 'wall clock' '$work/stderr' && ! grep -q \$'\\r' '$work/stderr'"
finish
