#!/usr/bin/env bash
# The worked experiment of docs/python.md, cut out of the page and run as it
# stands (docs/pictures/loss-sweep.sh, which make pictures runs too): its
# sweep prints a row per run, 5 losses x 3 seeds, none failed, and its plot
# is a PNG picture.
# usage: loss-sweep-example-test.sh SOURCE_FOLDER BUILD_FOLDER
set -u
source=$1 build=$2
. "$(dirname "$0")/check.sh"
workFolder loss-sweep
"$source/docs/pictures/loss-sweep.sh" "$build" "$source" "$work/loss-sweep.png" >"$work/out" 2>"$work/err"
check "the experiment runs as it stands" test $? -eq 0 || cat "$work/err"
rows() { grep -cE '^ *[0-9]+ +0\.[0-9]+ +[1-3] +[0-9.]+ +[0-9]+ +[0-9.]+ +None$' "$work/out"; }
check "it prints a row per run, 5 losses x 3 seeds, none failed" test "$(rows)" = 15 || cat "$work/out"
check "each loss with its 3 seeds" bash -c "for loss in 0.00 0.50 0.80 0.90 0.95; do
    [ \"\$(grep -cE \"^ *[0-9]+ +\$loss +[1-3] \" '$work/out')\" = 3 ] || exit 1; done"
check "its plot is a PNG picture" bash -c "file '$work/loss-sweep.png' | grep -q 'PNG image data, 900 x 360'"
finish
