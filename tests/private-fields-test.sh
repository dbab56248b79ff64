#!/usr/bin/env bash
# No source names a private field of a C library structure (glibc's `__data`,
# `__wrefs` and the like change between point releases): the tracked C and C++
# sources are searched for a member access to a name that starts with "__".
# usage: private-fields-test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/check.sh"

privateFields() { grep -nE '(\.|->)[[:space:]]*__[A-Za-z0-9_]' "$@"; }
noPrivateField() { ! privateFields -q "$@"; }

# The search finds the kind of line it is for, and lets the rest be.
sample=$(mktemp) && trap 'rm -f "$sample"' EXIT
printf '%s\n' 'return (cond->__data.__wrefs & 2U) != 0;' >"$sample"
check "the search finds a private field" privateFields -q "$sample"
printf '%s\n' '__attribute__((constructor)) void attach();' 'x = std::__1::move(y);' 'b.data_' >"$sample"
check "  ... and nothing else" noPrivateField "$sample"

if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$source" ls-files '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
else
    mapfile -t files < <(cd "$source" && find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' \
        -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print)
fi
check "there are sources to search (${#files[@]})" test "${#files[@]}" -gt 100
found=$(cd "$source" && privateFields "${files[@]}")
check "no source names a C library's private field" test -z "$found" || echo "$found"
finish
