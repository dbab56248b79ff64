#!/usr/bin/env bash
# The README's first program, in C and in Python, as a reader copies it: each
# is cut out of its page (README.md, docs/python.md), built or run as it stands
# against this build's library, under mirevo-sim in its default world (robot
# 1), and must drive the robot forward and print what the page says it prints.
# Then every command the README and the guide show (guide-commands.py).
# usage: readme-test.sh README MIREVO_SIM C_COMPILER INCLUDE_DIR LIBRARY_FILE "CONSUMER_FLAGS" [PYTHON...]
set -u
readme=$1 sim=$2 cc=$3 include=$4 library=$5 flags=$6; shift 6
. "$(dirname "$0")/check.sh"
workFolder readme

# snippet FILE HEADING LANGUAGE: the first block of LANGUAGE under the heading line HEADING of FILE.
snippet() {
    awk -v section="$2" -v fence="\`\`\`$3" '
        $0 == section { in_section = 1; next }
        in_section && /^#+ / { exit }
        in_section && !in_block && $0 == fence { in_block = 1; next }
        in_block && $0 == "```" { exit }
        in_block { print }' "$1"
}
# forward OUTPUT_FILE PATTERN: the first number that PATTERN's line holds after it, above 0.
moved_forward() {
    local x
    x=$(sed -nE "s/$2/\1/p" "$1" | head -n 1)
    [ -n "$x" ] && [ "$x" -gt 0 ]
}

# C: "A first program".
snippet "$readme" "## A first program" c >"$work/first.c"
check "the README has a C first program" grep -q "int main" "$work/first.c"
# shellcheck disable=SC2086
"$cc" $flags "$work/first.c" -I "$include" -L "$(dirname "$library")" -lpc-side-mirevo-library \
    -Wl,-rpath,"$(dirname "$library")" -o "$work/first"
check "the C program compiles as it stands" test $? -eq 0
if [ -x "$work/first" ]; then
    # A hang shows its output too: the program is ended well before ctest's time-out.
    timeout -s INT -k 5 60 "$sim" -- "$work/first" >"$work/c.out" 2>&1
    check "the C program ends with status 0 under mirevo-sim" test $? -eq 0
    cat "$work/c.out"
    check "it prints the front proximity" grep -qE '^front proximity -?[0-9]+$' "$work/c.out"
    check "robot 1 drove forward" moved_forward "$work/c.out" '^odometry x (-?[0-9]+) mm, y -?[0-9]+ mm, heading -?[0-9]+ deg$'
fi

# Python: the guide's Python page, when an interpreter is given.
if [ $# -gt 0 ]; then
    snippet "$(dirname "$readme")/docs/python.md" "# Python" python >"$work/first.py"
    check "the Python page has a first program" grep -q "mirevo.Link" "$work/first.py"
    timeout -s INT -k 5 60 "$sim" -- "$@" "$work/first.py" >"$work/py.out" 2>&1
    check "the Python program ends with status 0 under mirevo-sim" test $? -eq 0
    cat "$work/py.out"
    check "it prints eight proximity readings" grep -qE '^\[-?[0-9]+(, -?[0-9]+){7}\]$' "$work/py.out"
    check "robot 1 drove forward" moved_forward "$work/py.out" '^\((-?[0-9]+), -?[0-9]+, -?[0-9]+\)$'
fi

# Every command of the README and the guide, run as written (or said why not).
python3 "$(dirname "$0")/guide-commands.py" "$(dirname "$readme")" "$(dirname "$(dirname "$sim")")" "$work/guide" \
    "$cc" "$flags"
check "every command the guide shows runs as written, or the test says why not" test $? -eq 0

finish
