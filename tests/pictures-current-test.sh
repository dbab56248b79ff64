#!/usr/bin/env bash
# The guide's pictures are what the code draws now: docs/pictures/make-pictures.sh
# makes them again, and each must equal the committed one, byte for byte where
# the run is deterministic; for the demo's picture, whose path each run draws
# anew, the drawing of the world and its key. Every picture the documents show
# is either made so or named in docs/pictures/README.md with how it is made.
# usage: pictures-current-test.sh BUILD_FOLDER SOURCE_FOLDER
set -u
build=$1 source=$2
. "$(dirname "$0")/check.sh"
workFolder pictures
pictures=$source/docs/pictures

"$pictures/make-pictures.sh" "$build" "$source" "$work/made" 2>"$work/err"
check "make-pictures.sh makes the pictures" test $? -eq 0 || { cat "$work/err"; finish; }
for picture in drive-robot-run.svg tshark-detail-view.svg; do
    check "$picture is what the code draws now (make pictures remakes it)" \
        cmp "$pictures/$picture" "$work/made/$picture"
done
check "make-demo.svg draws the world as the code does now (make pictures remakes it)" \
    python3 "$(dirname "$0")/same-drawing.py" "$pictures/make-demo.svg" "$work/made/make-demo.svg"

# The pictures the documents show, and that each is accounted for.
shown=$(cd "$source" && grep -ohE '!\[[^]]*\]\([^)]+\)' README.md docs/*.md sim/*/README.md | sed -E 's/.*\(([^)]+)\)/\1/' |
        xargs -n1 basename | sort -u)
check "the documents show pictures" test -n "$shown"
for picture in $shown; do
    check "$picture is made by make-pictures.sh or says how it is made" \
        bash -c "test -e '$work/made/$picture' || grep -qF '$picture' '$pictures/README.md'"
    check "$picture is in docs/pictures" test -e "$pictures/$picture"
done
finish
