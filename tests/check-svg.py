#!/usr/bin/env python3
"""Checks a picture written by mirevo-sim --svg: well-formed SVG with the arena,
one path group per robot (each with at least one coloured stroke), a start and
an end pose per robot, and the legend.
usage: check-svg.py FILE ADDRESS[,ADDRESS...]"""
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def main():
    path, addresses = sys.argv[1], sorted(sys.argv[2].split(","), key=int)
    root = ET.parse(path).getroot()
    problems = []
    if root.tag != NS + "svg":
        problems.append("the root element is %s, not svg" % root.tag)
    if root.find(".//%srect[@id='walls']" % NS) is None:
        problems.append("no walls")
    groups = root.findall(".//%sg[@class='robot-path']" % NS)
    found = sorted((g.get("data-address") for g in groups), key=int)
    if found != addresses:
        problems.append("path groups for %s, expected %s" % (found, addresses))
    for g in groups:
        strokes = [p for p in g.findall(NS + "path") if p.get("class") != "halo"]
        if not strokes or not all(p.get("stroke", "").startswith("#") and p.get("d", "").startswith("M")
                                  for p in strokes):
            problems.append("robot %s has no coloured stroke" % g.get("data-address"))
    for kind in ("start-pose", "end-pose"):
        poses = sorted((g.get("data-address") for g in root.findall(".//%sg[@class='%s']" % (NS, kind))), key=int)
        if poses != addresses:
            problems.append("%s for %s, expected %s" % (kind, poses, addresses))
    summary = root.find(".//%stext[@id='summary']" % NS)
    if summary is None or "simulated" not in (summary.text or ""):
        problems.append("no legend with the duration")
    for p in problems:
        print("check-svg: %s: %s" % (path, p))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
