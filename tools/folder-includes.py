#!/usr/bin/env python3
"""Prints which folders of sim/ include which (each header is included with its
folder, "world/robot.h"), the layers they stand in and the depth of the whole.

  folder-includes.py [--max-depth N] [--alone FOLDER]... [SIM_DIR]

Exits 1 when two folders include each other (in a ring), when the layers are
deeper than --max-depth, or when a folder named with --alone includes any
other folder of sim/."""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def folder_graph(sim):
    folders = sorted(p.name for p in sim.iterdir() if p.is_dir())
    graph = {f: set() for f in folders}
    for f in folders:
        for source in (sim / f).rglob("*"):
            if source.suffix not in (".h", ".cpp", ".c"):
                continue
            for target in INCLUDE.findall(source.read_text(errors="replace")):
                if target != f and target in graph:
                    graph[f].add(target)
    return graph


def layers(graph):
    """Each folder's layer: 1 for one that stands on no other folder. None for a ring."""
    layer, visiting = {}, set()

    def visit(f):
        if f in layer:
            return layer[f]
        if f in visiting:
            return None
        visiting.add(f)
        below = [visit(t) for t in graph[f]]
        visiting.discard(f)
        if None in below:
            return None
        layer[f] = 1 + max(below, default=0)
        return layer[f]

    for f in graph:
        if visit(f) is None:
            return None
    return layer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sim", nargs="?", default=pathlib.Path(__file__).resolve().parent.parent / "sim",
                        type=pathlib.Path)
    parser.add_argument("--max-depth", type=int)
    parser.add_argument("--alone", action="append", default=[], metavar="FOLDER")
    args = parser.parse_args()

    graph = folder_graph(args.sim)
    if not any(graph.values()):
        print(f"{args.sim}: no folder includes another", file=sys.stderr)
        return 1
    layer = layers(graph)
    failed = False
    if layer is None:
        print("folders include each other in a ring:", file=sys.stderr)
        for f, targets in graph.items():
            print(f"  {f} -> {' '.join(sorted(targets))}", file=sys.stderr)
        return 1
    depth = max(layer.values())
    for n in range(depth, 0, -1):
        for f in sorted(f for f in graph if layer[f] == n):
            print(f"{n}  {f:<10} -> {' '.join(sorted(graph[f])) or '-'}")
    print(f"depth {depth}")
    if args.max_depth is not None and depth > args.max_depth:
        print(f"the folders stand {depth} layers deep, more than {args.max_depth}", file=sys.stderr)
        failed = True
    for f in args.alone:
        if f not in graph:
            print(f"no folder {f} in {args.sim}", file=sys.stderr)
            failed = True
        elif graph[f]:
            print(f"{f} includes {' '.join(sorted(graph[f]))}; it should stand alone", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
