#!/usr/bin/env bash
# The guide's pictures are what the code draws now: docs/pictures/make-pictures.sh
# makes them again, and each must draw what the committed one draws: the world
# and its key as they stand, drive-robot's path within a few millimetres, the
# push's and the foragers' within one (the demo's path is each run's own), the
# dissector's text line for line. Every
# picture the documents show is either made so or named in
# docs/pictures/README.md with how it is made.
# usage: pictures-current-test.sh BUILD_FOLDER SOURCE_FOLDER
set -u
build=$1 source=$2
. "$(dirname "$0")/check.sh"
workFolder pictures
pictures=$source/docs/pictures

"$pictures/make-pictures.sh" "$build" "$source" "$work/made" 2>"$work/err"
check "make-pictures.sh makes the pictures" test $? -eq 0 || { cat "$work/err"; finish; }
# drive-robot acts on its own clock once its robot has answered, so its runs
# differ at most by where that answer fell among the exchanges: the same world,
# and the path within a few millimetres.
check "drive-robot-run.svg is what the code draws now (make pictures remakes it)" \
    python3 "$(dirname "$0")/same-drawing.py" "$pictures/drive-robot-run.svg" "$work/made/drive-robot-run.svg" \
        --paths-within 3
check "make-demo.svg draws the world as the code does now (make pictures remakes it)" \
    python3 "$(dirname "$0")/same-drawing.py" "$pictures/make-demo.svg" "$work/made/make-demo.svg"
# The push runs in lockstep on a program that sets its speeds once: the same run each time.
check "push.svg is what the code draws now (make pictures remakes it)" \
    python3 "$(dirname "$0")/same-drawing.py" "$pictures/push.svg" "$work/made/push.svg" --paths-within 1
# The foragers run on simulated time, each call of theirs charged its cost: the same run each time.
check "foraging.svg is what the code draws now (make pictures remakes it)" \
    python3 "$(dirname "$0")/same-drawing.py" "$pictures/foraging.svg" "$work/made/foraging.svg" --paths-within 1
check "  ... and shows most of its dozen pucks pushed by the robots, each off its start" python3 - "$pictures/foraging.svg" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def centre(e):
    return (float(e.get("cx")), float(e.get("cy")))
ended = {e.get("data-object"): centre(e) for e in root.iter() if e.get("class") == "object"}
started = [centre(e) for e in root.iter() if e.get("class") == "object-start"]
pushed = {e.get("data-object") for e in root.iter() if e.get("class") == "object-path"}
off = [o for o in pushed if min(abs(ended[o][0] - x) + abs(ended[o][1] - y) for x, y in started) > 2]
print(len(ended), "pucks,", len(pushed), "pushed,", len(off), "of them off where they started")
sys.exit(not (len(ended) == 12 and len(off) >= 6))
PY
# The dissector's text as it prints it now, line for line; the numbers are the run's.
numbersAside() { sed -E 's/[0-9]+(\.[0-9]+)?/#/g' "$1"; }
check "tshark-detail-view.svg is the dissector's detail view as it prints it now (make pictures remakes it)" \
    cmp <(numbersAside "$pictures/tshark-detail-view.svg") <(numbersAside "$work/made/tshark-detail-view.svg")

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
