#!/usr/bin/env python3
"""Whether two pictures of mirevo-sim --svg draw the same world: the same
document once the robots' paths and poses are set aside (the arena, floor,
obstacles, legend and key, with their colours), and a path for the same robots.
usage: same-drawing.py COMMITTED.svg MADE.svg"""
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def drawing(path):
    root = ET.parse(path).getroot()
    robots = sorted(g.get("data-address") for g in root.iter(NS + "g") if g.get("class") == "robot-path")
    for parent in root.iter():
        for child in list(parent):
            if child.get("id") in ("paths", "poses"):
                parent.remove(child)
    return ET.tostring(root, encoding="unicode"), robots


def main():
    (committed, committed_robots), (made, made_robots) = drawing(sys.argv[1]), drawing(sys.argv[2])
    if committed_robots != made_robots or not made_robots:
        sys.exit(f"paths of robots {committed_robots} committed, {made_robots} made")
    if committed != made:
        at = next(i for i, (a, b) in enumerate(zip(committed + " ", made + "  ")) if a != b)
        sys.exit(f"the drawings differ at character {at}:\n  committed ...{committed[max(0, at - 80):at + 80]}\n"
                 f"  made      ...{made[max(0, at - 80):at + 80]}")


if __name__ == "__main__":
    main()
