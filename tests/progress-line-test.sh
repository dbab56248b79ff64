#!/usr/bin/env bash
# mirevo-sim's progress on a terminal, under tmux: a run on simulated time
# keeps one line in place with the simulated time reached and its speed, the
# --progress lines come whole above it, and at the run's end (Ctrl-C here)
# the line is left showing where it ended; with stderr not a terminal there
# is no such line.
# usage: progress-line-test.sh MIREVO_SIM STEADY_DRIVER
set -u
sim=$1 driver=$2
. "$(dirname "$0")/check.sh"
waitSeconds=30
workFolder progress-line
tmux() { command tmux -L "progress-line-test-$$" -f /dev/null "$@"; }
atExit 'tmux kill-server 2>/dev/null'

screen() { tmux capture-pane -p -t run 2>/dev/null; }
liveLines() { screen | grep -E '^mirevo-sim: [0-9.]+ s of 600 s of simulated time, [0-9.]+ times the wall clock$'; }
oneLiveLine() { [ "$(liveLines | wc -l)" = 1 ]; }
liveTime() { liveLines | sed -n 's/^mirevo-sim: \([0-9.]*\) s of.*/\1/p'; }
movedOn() { oneLiveLine && [ "$(liveTime)" != "$1" ]; }
progressLines() { screen | grep -cE '^mirevo-sim: [0-9.]+ s of 600 s of simulated time$'; }
twoProgressLines() { [ "$(progressLines)" -ge 2 ]; }
ended() { screen | grep -q '^exit status'; }

# A long run, ended by Ctrl-C once the line has been seen moving on.
tmux new-session -d -s run -x 100 -y 30 \
    "$sim --speed 2 --duration 600 --progress 1 -- $driver; echo \"exit status \$?\"; sleep 600"
check "on a terminal the run shows one line of its simulated time and speed" waitFor oneLiveLine
first=$(liveTime)
check "the line moves on in place (from $first s)" waitFor movedOn "$first"
check "the --progress lines come whole, above it" waitFor twoProgressLines
tmux send-keys -t run C-c
check "the run ends at Ctrl-C" waitFor ended
screen >"$work/screen"
check "the program's end is its exit status" grep -qx 'exit status 130' "$work/screen"
check "one line in place is left, then the launcher's account of the end" bash -c "
    [ \"\$(grep -c 'times the wall clock\$' '$work/screen')\" = 1 ] &&
    grep -A1 'times the wall clock\$' '$work/screen' | tail -1 |
        grep -q '^mirevo-sim: the program was killed by signal 2 after [0-9.]* s of simulated time\$'"
last=$(sed -n 's/^mirevo-sim: \([0-9.]*\) s of 600 s of simulated time, .*/\1/p' "$work/screen")
end=$(sed -n 's/^mirevo-sim: the program was killed by signal 2 after \([0-9.]*\) s of simulated time$/\1/p' "$work/screen")
check "the line left shows where the run ended ($last s, ended at $end s)" \
    awk -v l="$last" -v e="$end" 'BEGIN { d = l - e; exit !(l != "" && d < 0.051 && d > -0.051) }'
speed=$(sed -n 's/.*time, \([0-9.]*\) times the wall clock$/\1/p' "$work/screen")
check "its speed is the pace of simulated time, about 2 at --speed 2 ($speed)" \
    awk -v s="$speed" 'BEGIN { exit !(s > 0.5 && s < 5) }'

"$sim" --speed max --duration 6 --progress 1 -- "$driver" 2>"$work/stderr"
check "with stderr not a terminal: the --progress lines and no line in place" bash -c "
    [ \"\$(grep -cE '^mirevo-sim: [0-9.]+ s of 6 s of simulated time\$' '$work/stderr')\" -ge 5 ] &&
    ! grep -q 'wall clock' '$work/stderr' && ! grep -q \$'\\r' '$work/stderr'"
finish
