#!/usr/bin/env bash
# A recording is trusted only as far as a world file and the command line
# are, whatever its checksum says: recordings written here with a good
# checksum, each with one field outside what a run can be (an end or a packet
# time past the longest run or before its start, a packet after the end, a
# loss, seed or address out of range, a field of the wrong type, a world too
# large), are each refused by `mirevo-sim --replay` with one line and exit 2,
# and write no picture, log or metrics. A file's text (the world's name kept
# in the recording) reaches the terminal without its control characters.
# usage: recording-limits-test.sh MIREVO_SIM
set -u
sim=$1
. "$(dirname "$0")/check.sh"
workFolder recording-limits
world=$(dirname "$0")/../sim/worlds/default.json

# write.py OUT FIELD=JSON... [end=NS] [steps=N,N...] [drop=FIELD] [worldBytes=N]: a recording of the
# default world and two robots, with packets at the given world steps (4 ms
# each) and the given end, its settings' fields replaced as told.
cat >"$work/write.py" <<'PY'
import json, struct, sys
out, *changes = sys.argv[1:]
settings = {"world": "default.json", "worldText": open(sys.argv[0].rsplit("/", 1)[0] + "/world.json").read(),
            "robots": [1, 2], "noise": False, "loss": 0.0, "seed": 1, "lockstep": True}
end, steps = 2_000_000_000, [0, 1, 250, 499]
for change in changes:
    key, value = change.split("=", 1)
    if key == "end": end = int(value)
    elif key == "steps": steps = [int(s) for s in value.split(",")]
    elif key == "drop": del settings[value]
    elif key == "worldBytes": settings["worldText"] = " " * int(value)
    else: settings[key] = json.loads(value)
text = json.dumps(settings).encode()
body = b"mirevo-sim recording\n" + struct.pack("<II", 1, len(text)) + text
for s in steps:
    body += b"P" + struct.pack("<Q", s % 2**64) + bytes(64)
body += b"E" + struct.pack("<QQ", end % 2**64, len(steps))
h = 14695981039346656037
for byte in body:
    h = ((h ^ byte) * 1099511628211) % 2**64
open(out, "wb").write(body + struct.pack("<Q", h))
PY
cp "$world" "$work/world.json"
write() { python3 "$work/write.py" "$work/r.rec" "$@"; }

outputs=(--svg "$work/r.svg" --log "$work/r.csv" --metrics "$work/r.json")
write
"$sim" --replay "$work/r.rec" "${outputs[@]}" >"$work/good.out" 2>&1
check "a recording written here replays (its checksum and layout are right)" \
    sh -c 'test $1 -eq 0 && grep -q "replayed 4 command packets over 2.000 s" "$0"' "$work/good.out" $?
check "  ... and writes its outputs" test -s "$work/r.svg" -a -s "$work/r.csv" -a -s "$work/r.json"

refused() {  # refused WHAT FIELD=VALUE...: the replay says WHAT in one line and exits 2, writing nothing
    local what=$1; shift
    rm -f "$work/r.svg" "$work/r.csv" "$work/r.json"
    write "$@" || return 1
    timeout 20 "$sim" --replay "$work/r.rec" "${outputs[@]}" >"$work/bad.out" 2>&1
    local status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/bad.out")" -eq 1 ] &&
        grep -qF "mirevo-sim: $work/r.rec: damaged recording ($what" "$work/bad.out" &&
        [ ! -e "$work/r.svg" ] && [ ! -e "$work/r.csv" ] && [ ! -e "$work/r.json" ] ||
        { echo "  status $status:"; cat "$work/bad.out"; return 1; }
}
huge=$((2**62))
while IFS='|' read -r name what fields; do
    # shellcheck disable=SC2086
    check "refused: $name" refused "$what" $fields
done <<EOF_CASES
an end past the longest run|its end at 4611686018.427 s of simulated time, outside a run of 0 to 10000000.000 s|end=$huge
an end just past the longest run|its end at 10000000.000 s of simulated time, outside|end=10000000000000001
a negative end|its end at -1.000 s of simulated time|end=-1000000000
a packet at step 2^62|a packet at world step $huge, past the longest run|steps=0,$huge
a packet at a negative step|a packet at world step 18446744073709551615, past|steps=0,-1
a packet after the end|a packet at 8.000 s, after the end at 2.000 s|steps=0,2000
a loss of 5|settings: loss 5 is not a probability from 0 to 1|loss=5
a loss of -1|settings: loss -1 is not a probability from 0 to 1|loss=-1
a loss that is text|settings: loss "0.1" is not a probability|loss="0.1"
a seed of -1|settings: seed -1 is not a whole number 0..4294967295|seed=-1
a seed of 2^32|settings: seed 4294967296 is not a whole number|seed=4294967296
a seed that is not whole|settings: seed 1.5 is not a whole number|seed=1.5
address 70000|settings: robots: address 70000 is not from 0 to 65535|robots=[1,70000]
address -1|settings: robots: address -1 is not from 0 to 65535|robots=[-1]
an address that is not whole|settings: robots: address 2.5 is not|robots=[2.5]
an address twice|settings: the list of robots names address 3 more than once|robots=[3,4,3]
more robots than the link serves|settings: the list of robots names more than 100 robots|robots=[$(seq -s, 1 101)]
robots that are not a list|settings: robots 7 is not a list|robots=7
noise that is not true or false|settings: noise 1 is not true or false|noise=1
lockstep that is not true or false|settings: lockstep "yes" is not true or false|lockstep="yes"
a missing seed|settings: seed is missing|drop=seed
a world file larger than a world file may be|settings: its world file is larger than 1 MiB|worldBytes=1048577
a world that is not a world|its world: |worldText="{}"
EOF_CASES

# The world's name from the recording in a message: no escape sequence reaches the terminal.
write 'world="bad\u001b[2J\u009bname\nsecond line"' 'worldText="{\"width\": -1}"'
"$sim" --replay "$work/r.rec" >"$work/name.out" 2>&1
check "a recording whose world's name holds control characters is refused in one line" \
    sh -c 'test $1 -eq 2 && test "$(wc -l <"$0")" -eq 1' "$work/name.out" $?
check "  ... that shows them escaped" grep -qF 'bad\x1b[2J\x9bname\x0asecond line' "$work/name.out"
check "  ... and holds none of them" sh -c '! LC_ALL=C grep -q "[[:cntrl:]]" "$0" && ! grep -qP "\xc2\x9b" "$0"' \
    "$work/name.out" || od -c "$work/name.out" | head
check "nothing is left in the temporary folder" test -z "$(ls -A "$TMPDIR")"
finish
