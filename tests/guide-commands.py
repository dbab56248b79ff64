#!/usr/bin/env python3
"""Every command the README and the guide (docs/*.md) show in their sh blocks,
run as written, in document order, in a folder laid out as the checkout they
speak of (build/default is this build; sim, tools, examples, ... the source's),
each of them ending with status 0 and, where the guide says what it prints,
printing it. Commands that need what a test cannot have (root, the real
dongle, a terminal, Windows, the network) or that are the build itself are
listed below with the reason, and shown as not run; a reason that no longer
matches any command fails, as does a command that matches none and fails.

usage: guide-commands.py SOURCE BUILD WORK C_COMPILER "CONSUMER_FLAGS" [--list]"""

import os
import re
import shlex
import subprocess
import sys
import time
from pathlib import Path

PAGES = ["README.md"] + sorted(str(p.relative_to(p.parents[1])) for p in
                               Path(sys.argv[1]).joinpath("docs").glob("*.md"))

# (pattern the command matches, why it is not run here)
NOT_RUN = [
    (r"^make demo\b", "builds in the checkout itself; the front-door test checks what it installs, the launcher test "
                      "--progress, which it uses without a terminal"),
    (r"^make test\b", "the whole of CI: it runs this test"),
    (r"^cmake --preset default && cmake --build --preset default", "the build of this tree: it is what runs this test"),
    (r"^cmake --preset (mingw|aarch64)\b", "the cross builds: make test's own stages build and test them"),
    (r"^tools/debian-packages\.sh ", "make package's own steps: the package stage of make test builds them"),
    (r"build/package\b", "the packager's build of the library alone: the library-alone test makes it"),
    (r"build/windows\b|^export PKG_CONFIG_PATH=C:|^pacman ", "Windows (MSYS2)"),
    (r"^cmake --build --preset default --target abi-baseline", "rewrites the committed ABI baseline"),
    (r"^sudo ", "needs root and changes the machine"),
    (r"^lsusb\b", "needs the real dongle"),
    (r"^build/default/demos/obstacle-avoidance$|^MIREVO_TRACE=(run\.pcap|/tmp/live) build/default/demos/",
     "needs the real dongle"),
    (r"^mkfifo /tmp/live && wireshark\b", "Wireshark's window, reading the FIFO"),
    (r"\.partial-\*", "needs the files a killed run leaves: the killed-run test makes them and reads them so"),
    (r"--view\b", "needs a terminal, and runs until Ctrl-C"),
    (r"--control\b", "waits at 0 s for a supervisor on its socket: the supervisor test drives such runs"),
    (r"^wireshark\b", "Wireshark's window"),
    (r"^python3 -m venv|/bin/pip install", "pip fetches setuptools from the network; the python-package test installs "
                                          "the module offline"),
    (r"\[OPTIONS\]", "the synopsis, not a command"),
    (r"^(taskset -c 0,1 )?(build/default/)?bench/", "the benchmarks: each measures for a while and prints its figures"),
    (r"\bPREFIX/|my-program\.c", "PREFIX and my-program.c stand for the reader's own; the install test builds so"),
]

# (pattern the command matches, what its output must hold)
EXPECT = [
    (r"-Y \"mirevo.address == 1\"", r"Robot address: 1\b"),
    (r"-e mirevo.speed.left", r"^[0-9.]+,1 0 0 0,"),
    (r"^build/default/sim/mirevo-sim -- \./first", r"^odometry x [1-9][0-9]* mm"),
]


def commands(page):
    """(line number, command) of each sh block, continuation lines joined."""
    out, block, pending, start = [], False, "", 0
    for number, line in enumerate((Path(sys.argv[1]) / page).read_text().splitlines(), 1):
        if not block:
            block = line.strip() == "```sh"
            continue
        if line.strip() == "```":
            block = False
            continue
        if not pending:
            start = number
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command and not command.startswith("#"):
            out.append((start, command))
    return out


def main():
    source, build, work, compiler, flags = (Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4],
                                            sys.argv[5])
    checkout, home, tools = work / "checkout", work / "home", work / "bin"
    for folder in (checkout / "build", home, tools):
        folder.mkdir(parents=True, exist_ok=True)
    (checkout / "build" / "default").symlink_to(build)
    for name in ("lib", "sim", "tools", "examples", "python", "demos", "docs", "udev", "LICENSE"):
        (checkout / name).symlink_to(source / name)
    # The README's first program, saved as first.c at the top of the checkout as it says.
    readme = (source / "README.md").read_text()
    first = readme[readme.index("## A first program"):]
    (checkout / "first.c").write_text(first[first.index("```c\n") + 5:first.index("\n```\n", first.index("```c\n"))] + "\n")
    # The compiler the reader's cc stands for, with this build's sanitizer flags.
    (tools / "cc").write_text(f"#!/bin/sh\nexec {shlex.quote(compiler)} {flags} \"$@\"\n")
    (tools / "cc").chmod(0o755)
    # Debian's python3 (its pandas), whatever else comes first on PATH.
    (tools / "python3").symlink_to("/usr/bin/python3")
    environment = dict(os.environ, HOME=str(home), PATH=f"{tools}:{os.environ['PATH']}")
    environment.pop("MIREVO_LIBRARY", None)

    failures, used = [], set()
    for page in PAGES:
        for line, command in commands(page):
            where = f"{page}:{line}"
            reason = next((r for p, r in NOT_RUN if re.search(p, command)), None)
            if reason:
                used.update(p for p, r in NOT_RUN if re.search(p, command))
                print(f"not run: {where}: {command}\n         ({reason})")
                continue
            began = time.monotonic()
            try:
                result = subprocess.run(["bash", "-c", command], cwd=checkout, env=environment, capture_output=True,
                                        text=True, timeout=120)
                status, output = result.returncode, result.stdout + result.stderr
            except subprocess.TimeoutExpired:
                status, output = "time-out", ""
            expected = next((e for p, e in EXPECT if re.search(p, command)), None)
            printed = expected is None or re.search(expected, result.stdout, re.M) is not None if status == 0 else False
            ok = status == 0 and printed
            print(("ok: " if ok else "FAILED: ") + f"{where}: {command}  ({time.monotonic() - began:.1f} s)")
            if not ok:
                failures.append(where)
                print(f"   status {status}{'' if printed else ', not the output the guide speaks of'}:\n"
                      + "\n".join("   | " + l for l in output.splitlines()[-15:]))
    for pattern, reason in NOT_RUN:
        if pattern not in used:
            print(f"FAILED: no command of the guide is '{pattern}' any more ({reason}): remove it from the list")
            failures.append(pattern)
    print(f"{len(failures)} failed" if failures else "every command the guide shows ran, or says why not")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
