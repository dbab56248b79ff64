#!/usr/bin/env bash
# Counts the library's mutable state outside functions' frames: every variable
# of static storage (namespace scope, `static` in a function or class,
# thread_local) defined in lib/ that is neither const nor constexpr, and apart
# from them the namespace-scope references that alias such state.
# Usage: tools/count-library-state.sh [BUILD_DIR]   (default build/default,
# which must have been configured: clang-query reads its compile_commands.json)
# Add -v to list them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default verbose=
for a in "$@"; do case $a in -v) verbose=1;; *) build=$a;; esac; done
in_lib="isExpansionInFileMatching(\"^$PWD/lib/\")"
query() {  # query MATCHER: one "file:line: text" per match in lib/
    clang-query -p "$build" -c "set output diag" -c "match $1" $(find lib -name '*.cpp' | sort) 2>/dev/null |
        grep -A1 ' note: "root" binds here' | grep -v '^--' | paste - - |
        sed -n 's|^.*/\(lib/[^:]*:[0-9]*\):[0-9]*: note: "root" binds here[[:space:]]*\(.*\)$|\1: \2|p' | sort -u || true
}
vars=$(query "varDecl(hasGlobalStorage(), isDefinition(), unless(isConstexpr()), unless(hasType(isConstQualified())), unless(hasType(referenceType())), $in_lib)")
aliases=$(query "varDecl(hasGlobalStorage(), hasType(referenceType()), $in_lib)")
count() { [ -z "$1" ] && echo 0 || printf '%s\n' "$1" | wc -l; }
if [ -n "$verbose" ]; then
    [ -n "$vars" ] && printf '%s\n' "$vars"
    [ -n "$aliases" ] && printf '%s\n' "$aliases"
fi
echo "mutable static-storage variables in lib/: $(count "$vars")"
echo "namespace-scope alias references in lib/: $(count "$aliases")"
