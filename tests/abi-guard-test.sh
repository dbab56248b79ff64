#!/usr/bin/env bash
# The ABI guard against headers changed in a copy: a constant's new value, an
# enumerator's, a constant gone fail it with the difference and what to do;
# the headers as they are pass.
# usage: abi-guard-test.sh LIBRARY SOURCE_DIR
set -u
library=$1 source=$2
. "$(dirname "$0")/check.sh"
workFolder abi-guard
guard() { /usr/bin/python3 "$source/cmake/abi-guard.py" check "$source/lib/abi" "$library" "$1"; }

cp -r "$source/lib/include" "$work/same"
guard "$work/same" >"$work/same.out" 2>&1
check "the headers as they are pass" test $? -eq 0 || cat "$work/same.out"

# name | sed expression on mirevo.h | a line the guard must print
while IFS='|' read -r name edit expected; do
    mkdir -p "$work/$name" && cp -r "$source/lib/include/." "$work/$name"
    sed -i "$edit" "$work/$name/mirevo.h"
    check "$name: the copy differs" bash -c "! cmp -s '$source/lib/include/mirevo.h' '$work/$name/mirevo.h'"
    guard "$work/$name" >"$work/$name.out" 2>&1
    check "$name: the guard fails" test $? -eq 1
    check "$name: it names the change" grep -qF -- "$expected" "$work/$name.out" || cat "$work/$name.out"
    check "$name: it says to regenerate the baselines and change the SONAME" bash -c "
        grep -q 'target abi-baseline' '$work/$name.out' && grep -q 'SONAME' '$work/$name.out'"
done <<'CASES'
link-busy-3-to-7|s/#define MIREVO_LINK_BUSY 3 /#define MIREVO_LINK_BUSY 7 /|now: macro MIREVO_LINK_BUSY 7
max-robots-100-to-200|s/#define MIREVO_MAX_ROBOTS 100 /#define MIREVO_MAX_ROBOTS 200 /|was: macro MIREVO_MAX_ROBOTS 100
log-level-gone|/#define MIREVO_LOG_INFO /d|was: macro MIREVO_LOG_INFO 2
enumeration-added|s@^#define MIREVO_LOG_INFO @enum MirevoColour { MIREVO_RED, MIREVO_GREEN = 4, MIREVO_BLUE };\n&@|now: enum MirevoColour.MIREVO_BLUE = 4 + 1
CASES

finish
