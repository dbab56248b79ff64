#!/usr/bin/env bash
# Each thread's CPU share in a running mirevo-sim: the launcher's own loop (the
# main thread: snapshots, trace, live view), the world's stepping thread and
# umockdev's worker (the emulated USB exchanges). With --view it runs the
# launcher in a 120x40 tmux window.
#   bench/launcher-threads-cpu.sh BUILD_DIR SECONDS MIREVO-SIM-OPTIONS... -- PROGRAM [ARGS...]
# e.g. bench/launcher-threads-cpu.sh build/default 10 --view -- build/default/tests/wall-avoider 1
set -eu
build=$1
seconds=$2
shift 2
sim=$(cd "$build" && pwd)/sim/mirevo-sim
ticks=$(getconf CLK_TCK)
socket="threads-cpu-$$"
case " $* " in
    *" --view "*)
        tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 -e LANG=C.UTF-8 \
            "$sim --duration $((seconds + 5)) $*; sleep 2"
        trap 'tmux -L "$socket" kill-server 2>/dev/null' EXIT
        for _ in $(seq 50); do pid=$(pgrep -f "^$sim --duration" | head -1) && [ -n "$pid" ] && break; sleep 0.1; done ;;
    *)
        "$sim" --duration $((seconds + 5)) "$@" >/dev/null 2>&1 &
        pid=$! ;;
esac
sleep 2  # start-up, and the program's first packets
snap() { for t in /proc/"$pid"/task/*; do echo "$(basename "$t") $(awk '{print $14 + $15}' "$t/stat")"; done | sort; }
before=$(snap)
sleep "$seconds"
after=$(snap)
join <(echo "$before") <(echo "$after") | awk -v s="$seconds" -v t="$ticks" -v p="$pid" '
    { share = ($3 - $2) / t / s * 100; total += share
      printf "thread %-8s %5.1f %% of a core%s\n", $1, share, ($1 == p ? "  (launcher main loop)" : "") }
    END { printf "all threads   %5.1f %% of a core\n", total }'
wait 2>/dev/null || true
