#!/usr/bin/env bash
# On the fast link the exchange's threads keep to one processor, so that their
# hand-offs are switches on one processor rather than wakes of another: in the
# launcher the clock keeper and the fast link's thread, in the program the
# library's link thread and the program's own threads that wait on the clock,
# while they compute little between waits. A thread that has computed 5 ms
# goes back to the processors the program started with, and a new thread
# starts on them unless made with processors of its own. On the emulated USB
# device nothing is moved.
# usage: exchange-cpu-test.sh MIREVO_SIM PROCESSOR_PROBE
set -u
sim=$1 probe=$2
. "$(dirname "$0")/check.sh"
workFolder exchange-cpu

# Two processors this test may use, for the run.
cpus=()
for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
    from=${part%-*} to=${part#*-}
    for ((cpu = from; cpu <= to && ${#cpus[@]} < 2; cpu++)); do cpus+=("$cpu"); done
done
if [ ${#cpus[@]} -lt 2 ]; then
    echo "skipped: one processor only, nothing to keep to"
    exit 0
fi
pair="${cpus[0]},${cpus[1]}"
both="${cpus[0]}-${cpus[1]}"
[ $((cpus[1] - cpus[0])) -eq 1 ] || both=$pair

# single FILE WHO: the processors that WHO's threads keeping to one processor keep to, one a line
single() { awk -v who="$2" '$1 == who && $NF ~ /^[0-9]+$/ { print $NF }' "$1"; }

for link in fast usb; do
    [ $link = usb ] && option=(--usb) || option=()
    taskset -c "$pair" "$sim" --speed max --duration 5 "${option[@]}" -- "$probe" >"$work/$link.out" 2>"$work/$link.err"
    check "on the $link link the probe ran and saw its threads and the launcher's (exit $?)" \
        grep -q "^launcher " "$work/$link.out"
    check "  ... a thread it starts begins on both processors ($both)" grep -qx "new $both" "$work/$link.out"
    check "  ... and one it starts on a processor of its choosing runs there" \
        grep -qx "chosen ${cpus[1]} ${cpus[1]}" "$work/$link.out"
    check "  ... and its main thread, once it has computed 5 ms, is back on both" \
        grep -qx "computed $both" "$work/$link.out"
done

fastProgram=$(single "$work/fast.out" program | sort -u)
check "on the fast link the program's main thread and the library's link thread keep to one processor" \
    test "$(single "$work/fast.out" program | grep -c .)" -eq 2
check "  ... the same one, one of the two given (${fastProgram:-none})" \
    bash -c "[ '$fastProgram' = '${cpus[0]}' ] || [ '$fastProgram' = '${cpus[1]}' ]"
check "  ... and two threads of the launcher, the keeper and the fast link's, keep to the same one" \
    test "$(single "$work/fast.out" launcher | grep -cx "${fastProgram:-none}")" -eq 2
check "  ... and no other thread of the launcher keeps to one" \
    test "$(single "$work/fast.out" launcher | grep -c .)" -eq 2
check "on the emulated USB device no thread of either keeps to one processor" \
    test -z "$(single "$work/usb.out" program)$(single "$work/usb.out" launcher)"
finish
