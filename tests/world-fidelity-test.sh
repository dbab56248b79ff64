#!/usr/bin/env bash
# What an experiment notices of the simulated robots, through the real
# launcher: wheels that grip (a robot driving into another off-centre pushes it
# along, neither turning) and an accelerometer that feels the body (nothing at
# a steady speed, a spike at a wall).
# usage: world-fidelity-test.sh MIREVO_SIM STRAIGHT_DRIVER
set -u
sim=$1 driver=$2
. "$(dirname "$0")/check.sh"
workFolder world-fidelity

# Every sample of a robot's path in the picture lies within 3 mm of the line
# y = Y (the picture's y runs down from the arena's height, 700).
onLine() {  # onLine SVG ADDRESS Y
    python3 - "$@" <<'PY'
import re, sys, xml.etree.ElementTree as ET
svg, address, y = sys.argv[1], sys.argv[2], float(sys.argv[3])
ns = "{http://www.w3.org/2000/svg}"
group = next(g for g in ET.parse(svg).getroot().iter(ns + "g") if g.get("data-address") == address)
points = [(float(a), 700 - float(b)) for p in group.iter(ns + "path")
          for a, b in re.findall(r"[ML](-?[0-9.]+),(-?[0-9.]+)", p.get("d", ""))]
xs = [p[0] for p in points]
off = max(abs(p[1] - y) for p in points)
print("robot %s: x %.0f..%.0f, at most %.1f mm off y = %g" % (address, min(xs), max(xs), off, y))
sys.exit(0 if points and off <= 3 else 1)
PY
}

# Robot 1 drives at 200 mm/s into robot 2, which stands 10 mm off its line.
cat >"$work/off-centre.json" <<'JSON'
{ "width": 1000, "height": 700,
  "robots": [ { "address": 1, "x": 200, "y": 350 }, { "address": 2, "x": 300, "y": 360 } ] }
JSON
"$sim" --world "$work/off-centre.json" --lockstep --svg "$work/push.svg" -- "$driver" 1 40 400 >"$work/out1" 2>"$work/err1"
check "the driver runs to its distance under the launcher" test $? -eq 0
check "the driver keeps to its line" onLine "$work/push.svg" 1 350
check "the robot it pushes is pushed along its line, not spun away" onLine "$work/push.svg" 2 360
check "and was pushed a good way" python3 -c '
import re, sys
d = re.search(r"data-address=\"2\">.*?d=\"([^\"]*)\"", open(sys.argv[1]).read(), re.S).group(1)
xs = [float(x) for x in re.findall(r"[ML](-?[0-9.]+),", d)]
sys.exit(0 if max(xs) - min(xs) > 100 else 1)' "$work/push.svg"

# Robot 1 drives at 300 mm/s into the wall 780 mm ahead; its wheels run on to 900 mm.
cat >"$work/wall.json" <<'JSON'
{ "width": 1000, "height": 700, "robots": [ { "address": 1, "x": 200, "y": 350 } ] }
JSON
"$sim" --world "$work/wall.json" --lockstep -- "$driver" 1 60 900 >"$work/out2" 2>"$work/err2"
check "the driver runs into the wall and on to its distance" test $? -eq 0
read -r _ steady _ lowest <"$work/out2"
echo "  accelerometer: steady at most ${steady:-?}, lowest ${lowest:-?} (64 = 1 g)"
check "driving at a steady speed reads no acceleration" test "${steady:-99}" -le 1
check "the wall stops it with a spike of more than half a g backwards" test "${lowest:-0}" -lt -32

finish
