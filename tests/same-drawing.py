#!/usr/bin/env python3
"""Whether two pictures of mirevo-sim --svg draw the same world: the same
document once the robots' paths and poses and where movable objects ended are
set aside (the arena, floor, fixed obstacles, legend and key, with their
colours), and a path for the same robots.
With --paths-within MM, each robot's path in one lies within MM of its path in
the other, both ways: the same run, give or take where an exchange fell.
usage: same-drawing.py COMMITTED.svg MADE.svg [--paths-within MM]"""
import math
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def points(d):
    return [(float(x), float(y)) for x, y in re.findall(r"[ML](-?[0-9.]+),(-?[0-9.]+)", d)]


def to_segment(p, a, b):
    (px, py), (ax, ay), (bx, by) = p, a, b
    length = (bx - ax) ** 2 + (by - ay) ** 2
    t = 0 if length == 0 else max(0, min(1, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / length))
    return math.dist(p, (ax + t * (bx - ax), ay + t * (by - ay)))


def farthest(a, b):
    """How far the farthest point of path a lies from path b."""
    segments = list(zip(b, b[1:])) or [(b[0], b[0])]
    return max(min(to_segment(p, s, e) for s, e in segments) for p in a)


def drawing(path):
    root = ET.parse(path).getroot()
    paths = {g.get("data-address"): points(g.find(NS + "path[@class='halo']").get("d", ""))
             for g in root.iter(NS + "g") if g.get("class") == "robot-path"}
    for parent in root.iter():
        for child in list(parent):
            if child.get("id") in ("paths", "poses", "objects"):
                parent.remove(child)
    return ET.tostring(root, encoding="unicode"), paths


def main():
    (committed, committed_paths), (made, made_paths) = drawing(sys.argv[1]), drawing(sys.argv[2])
    if sorted(committed_paths) != sorted(made_paths) or not made_paths:
        sys.exit(f"paths of robots {sorted(committed_paths)} committed, {sorted(made_paths)} made")
    if committed != made:
        at = next(i for i, (a, b) in enumerate(zip(committed + " ", made + "  ")) if a != b)
        sys.exit(f"the drawings differ at character {at}:\n  committed ...{committed[max(0, at - 80):at + 80]}\n"
                 f"  made      ...{made[max(0, at - 80):at + 80]}")
    if len(sys.argv) > 4 and sys.argv[3] == "--paths-within":
        within = float(sys.argv[4])
        for robot, path in committed_paths.items():
            apart = max(farthest(path, made_paths[robot]), farthest(made_paths[robot], path))
            if apart > within:
                sys.exit(f"robot {robot}'s path lies up to {apart:.1f} mm from the committed one")


if __name__ == "__main__":
    main()
