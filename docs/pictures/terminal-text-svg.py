#!/usr/bin/env python3
"""tshark's detail view of a trace as a picture: a command packet that drives a
wheel (the first whose reply has the lowest type) and the reply after it, as `tshark -O mirevo` prints them, on a
terminal's dark background. Slots 1 to 3 are shown folded (their first line
only), as Wireshark's tree shows a slot that is not opened.

usage: terminal-text-svg.py TSHARK_OUTPUT OUT.svg"""

import os
import re
import sys
from xml.sax.saxutils import escape

LINE_HEIGHT, CHAR_WIDTH, MARGIN = 17, 8.4, 14


def frames(text):
    """The text cut into frames: lists of lines, each starting with 'Frame N:'."""
    out = []
    for line in text.splitlines():
        if line.startswith("Frame "):
            out.append([])
        if out and line.strip():
            out[-1].append(line)
    return out


def folded(frame):
    """Slot 0 open, the other slots folded to their first line."""
    lines, hiding = [], False
    for line in frame:
        if line.startswith("    Slot "):
            hiding = not line.startswith("    Slot 0")
            lines.append(line)
            continue
        if hiding and line.startswith("        "):
            continue
        hiding = False
        lines.append(line)
    return lines


def reply_type(frame):
    """The type of slot 0's reply, from its line 'Slot 0: robot N, type T: ...'; none for a missed one."""
    for line in frame:
        found = re.search(r"Slot 0: robot \d+, type (\d+)", line)
        if found and int(found.group(1)) != 0:
            return int(found.group(1))
    return sys.maxsize


def pick(all_frames):
    # Of the commands that drive a wheel, the first whose reply has the lowest
    # type: which packet first drives depends on where the robot's first answer
    # fell among the exchanges, and the reply types take turns.
    pairs = []
    for i, frame in enumerate(all_frames):
        if frame[2:3] == ["Mirevo command packet"] and "speeds 0/0" not in frame[4]:
            reply = next((f for f in all_frames[i + 1:] if f[2:3] == ["Mirevo reply packet"]), None)
            if reply is not None:
                pairs.append((reply_type(reply), i, frame, reply))
    if not pairs:
        sys.exit("terminal-text-svg.py: no command packet that drives a wheel, with a reply")
    _, _, command, reply = min(pairs, key=lambda pair: pair[:2])
    return folded(command) + [""] + folded(reply)


def main():
    lines = pick(frames(open(sys.argv[1]).read()))
    width = MARGIN * 2 + CHAR_WIDTH * max(len(line) for line in lines)
    height = MARGIN * 2 + LINE_HEIGHT * len(lines)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height}" '
           f'font-family="DejaVu Sans Mono, monospace" font-size="14">',
           "<title>tshark -O mirevo: a command packet and its reply</title>",
           f'<rect width="100%" height="100%" rx="6" fill="#1e1f22"/>']
    for n, line in enumerate(lines):
        y = MARGIN + LINE_HEIGHT * (n + 1) - 4
        colour = "#f2c36b" if line.startswith("Frame") else "#9fd0ff" if line.startswith("Mirevo") else "#e6e6e6"
        out.append(f'<text x="{MARGIN}" y="{y}" fill="{colour}" xml:space="preserve">{escape(line)}</text>')
    out.append("</svg>")
    with open(sys.argv[2] + ".part", "w") as f:  # renamed when whole
        f.write("\n".join(out) + "\n")
    os.replace(sys.argv[2] + ".part", sys.argv[2])


if __name__ == "__main__":
    main()
