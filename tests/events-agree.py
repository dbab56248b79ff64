#!/usr/bin/env python3
"""Checks a run's --event-log against its --metrics: for every robot and every
kind of body (walls, obstacles, robots), the contacts the metrics count are
the event log's contacts of that kind that begin while the robot touches
nothing else of it, and their time is the time the robot touched one, to a
world step per contact. Likewise for every movable object, its contacts with
robots (any robot's, merged) and the robots that pushed it.

  events-agree.py EVENTS METRICS [--step S]

Prints the contacts it compared; exits 1, saying where, when the two differ."""

import argparse
import collections
import json
import sys

KINDS = {"wall": "walls", "obstacle": "obstacles", "robot": "robots"}


def intervals(events_path, end):
    """{(address, kind): [(start, end), ...]} and {object: {address: [(start, end), ...]}}
    from the event log's lines."""
    open_, spans = {}, collections.defaultdict(list)
    objects = collections.defaultdict(lambda: collections.defaultdict(list))
    last = -1.0
    for number, line in enumerate(open(events_path), 1):
        event = json.loads(line)
        if event["time_s"] < last:
            sys.exit(f"{events_path}:{number}: out of order in time")
        last = event["time_s"]
        if event["event"] not in ("contact_start", "contact_end"):
            continue
        (kind, which), = event["with"].items()
        ends = [(event["robot"], kind, which)]
        if kind == "robot":  # a pair, told once: it counts for both robots
            ends.append((which, kind, event["robot"]))
        for key in ends:
            if event["event"] == "contact_start":
                if key in open_:
                    sys.exit(f"{events_path}:{number}: a contact starts twice")
                open_[key] = event["time_s"]
            else:
                if key not in open_:
                    sys.exit(f"{events_path}:{number}: a contact ends that never started")
                start = open_.pop(key)
                if abs(event["time_s"] - start - event["duration_s"]) > 1e-9:
                    sys.exit(f"{events_path}:{number}: duration_s is not the time since its start")
                add(spans, objects, key, (start, event["time_s"]))
    for key, start in open_.items():  # still touching at the end
        add(spans, objects, key, (start, end))
    return spans, objects


def add(spans, objects, key, span):
    """A robot's contact: a movable object counts with the robot's obstacles, and for the object."""
    address, kind, which = key
    if kind == "object":
        objects[which][address].append(span)
        kind = "obstacle"
    spans[address, KINDS[kind]].append(span)


def union(spans):
    """The spans merged where they overlap or meet: (count, total length)."""
    merged = []
    for start, end in sorted(spans):
        if merged and start <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], end)
        else:
            merged.append([start, end])
    return len(merged), sum(end - start for start, end in merged)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("events")
    parser.add_argument("metrics")
    parser.add_argument("--step", type=float, default=0.004, help="the longest world step, s")
    args = parser.parse_args()
    metrics = json.load(open(args.metrics))
    spans, objects = intervals(args.events, metrics["run"]["duration_s"])
    compared = 0
    for robot in metrics["robots"]:
        for kind in KINDS.values():
            counted = robot["contacts"][kind]
            count, length = union(spans.get((robot["address"], kind), []))
            where = f"robot {robot['address']}, {kind}"
            if count != counted["count"]:
                sys.exit(f"{where}: the metrics count {counted['count']} contacts, the event log {count}")
            if abs(length - counted["time_s"]) > args.step * (count + 1) + 0.001:
                sys.exit(f"{where}: the metrics say {counted['time_s']} s of contact, the event log {length:.3f} s")
            compared += count
    for item in metrics.get("objects", []):
        by_robot = objects.get(item["object"], {})
        where = f"object {item['object']}"
        if item["pushed_by"] != sorted(by_robot):
            sys.exit(f"{where}: the metrics say robots {item['pushed_by']} touched it, the event log {sorted(by_robot)}")
        counted = item["contacts"]["robots"]
        count, length = union([span for robot in by_robot.values() for span in robot])
        if count != counted["count"]:
            sys.exit(f"{where}: the metrics count {counted['count']} contacts with robots, the event log {count}")
        if abs(length - counted["time_s"]) > args.step * (count + 1) + 0.001:
            sys.exit(f"{where}: the metrics say {counted['time_s']} s touched by robots, the event log {length:.3f} s")
        compared += count
    print(f"{compared} contacts agree")


main()
