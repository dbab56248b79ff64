#!/usr/bin/env python3
"""The oldest manylinux tag whose rules the shared libraries in a folder meet.

    manylinux-tag.py FOLDER            prints e.g. manylinux_2_35_x86_64, exit 0;
                                       exit 1 with the reasons when no tag fits
    manylinux-tag.py --missing FOLDER  prints "LIBRARY FILE" for each library
                                       that a FILE in FOLDER needs and that
                                       must come into the wheel

The manylinux rules (PEP 600, and the policies of PEP 513, 571 and 599 before
it): a library of the wheel may need, besides the wheel's own libraries, only
the ones every such system has (the list below), and from those only symbol
versions as old as the tag's reference distribution had: manylinux_2_X means
glibc 2.X, with the GCC runtime of that distribution's compiler. A library
that the wheel carries must be found through a run path relative to its user
($ORIGIN), and all must be built for the same machine.
"""

import re
import subprocess
import sys
from pathlib import Path

# Libraries a manylinux system provides; everything else comes in the wheel.
ALLOWED_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libpthread.so.0", "libutil.so.1", "libresolv.so.2",
    "libnsl.so.1", "libgcc_s.so.1", "libstdc++.so.6", "libX11.so.6", "libXext.so.6", "libXrender.so.1",
    "libICE.so.6", "libSM.so.6", "libGL.so.1", "libgobject-2.0.so.0", "libgthread-2.0.so.0", "libglib-2.0.so.0",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "ld-linux.so.2", "ld-linux-armhf.so.3", "ld64.so.2",
    "ld64.so.1",
}

# The newest symbol version of each family on the tag's reference system:
# glibc, and the C++ runtime (libstdc++: GLIBCXX, CXXABI) and libgcc_s (GCC)
# of its compiler.
POLICIES = [
    (5, {"GLIBC": "2.5", "GLIBCXX": "3.4.8", "CXXABI": "1.3.1", "GCC": "4.2.0"}),      # CentOS 5
    (12, {"GLIBC": "2.12", "GLIBCXX": "3.4.13", "CXXABI": "1.3.3", "GCC": "4.5.0"}),   # CentOS 6
    (17, {"GLIBC": "2.17", "GLIBCXX": "3.4.19", "CXXABI": "1.3.7", "GCC": "4.8.0"}),   # CentOS 7
    (24, {"GLIBC": "2.24", "GLIBCXX": "3.4.22", "CXXABI": "1.3.10", "GCC": "6.0.0"}),  # Debian 9
    (27, {"GLIBC": "2.27", "GLIBCXX": "3.4.24", "CXXABI": "1.3.11", "GCC": "7.0.0"}),  # Ubuntu 18.04
    (28, {"GLIBC": "2.28", "GLIBCXX": "3.4.25", "CXXABI": "1.3.11", "GCC": "7.0.0"}),  # AlmaLinux 8, Debian 10
    (31, {"GLIBC": "2.31", "GLIBCXX": "3.4.28", "CXXABI": "1.3.12", "GCC": "7.0.0"}),  # Ubuntu 20.04, Debian 11
    (34, {"GLIBC": "2.34", "GLIBCXX": "3.4.29", "CXXABI": "1.3.13", "GCC": "7.0.0"}),  # AlmaLinux 9
    (35, {"GLIBC": "2.35", "GLIBCXX": "3.4.30", "CXXABI": "1.3.13", "GCC": "12.0.0"}),  # Ubuntu 22.04
    (36, {"GLIBC": "2.36", "GLIBCXX": "3.4.30", "CXXABI": "1.3.13", "GCC": "12.0.0"}),  # Debian 12
]
MACHINES = {"Advanced Micro Devices X86-64": "x86_64", "AArch64": "aarch64", "Intel 80386": "i686"}


def readelf(option, path):
    return subprocess.run(["readelf", "-W", option, str(path)], check=True, capture_output=True, text=True).stdout


def numbers(version):
    return tuple(int(part) for part in version.split("."))


def examine(path):
    """Machine, SONAME, needed libraries, run path and needed symbol versions
    ({library: {"GLIBC_2.34", ...}}) of one ELF file."""
    machine = re.search(r"Machine:\s+(.*)", readelf("-h", path)).group(1).strip()
    dynamic = readelf("-d", path)
    soname = re.search(r"\(SONAME\).*\[(.*)\]", dynamic)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    runpath = re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
    versions = {}
    library = None
    for line in readelf("-V", path).splitlines():
        if line.startswith("Version definition section"):
            library = None  # the file's own versions, not needed ones
            continue
        file_line = re.search(r"File: (\S+)", line)
        if file_line:
            library = file_line.group(1)
            versions.setdefault(library, set())
            continue
        name = re.search(r"Name: (\S+)", line)
        if name and library is not None:
            versions[library].add(name.group(1))
    return {"machine": machine, "soname": soname.group(1) if soname else path.name, "needed": needed,
            "runpath": ":".join(runpath), "versions": versions}


def oldest_policy(required):
    """The oldest policy that has every version in `required` ({"GLIBC_2.34", ...}),
    or None, with the versions that no policy has."""
    unknown = set()
    for x, newest in POLICIES:
        too_new = set()
        for version in required:
            match = re.fullmatch(r"([A-Z]+)_([0-9.]+)", version)
            if not match or match.group(1) not in newest:
                unknown.add(version)
            elif numbers(match.group(2)) > numbers(newest[match.group(1)]):
                too_new.add(version)
        if unknown:
            return None, unknown
        if not too_new:
            return x, set()
    return None, too_new


def main(arguments):
    missing_only = arguments[:1] == ["--missing"]
    if missing_only:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    folder = Path(arguments[0])
    elves = [p for p in sorted(folder.rglob("*")) if p.is_file() and p.read_bytes()[:4] == b"\x7fELF"]
    if not elves:
        print(f"{folder}: no shared library", file=sys.stderr)
        return 1
    found = {path: examine(path) for path in elves}
    carried = {info["soname"] for info in found.values()}
    if missing_only:
        for path, info in found.items():
            for library in info["needed"]:
                if library not in carried and library not in ALLOWED_LIBRARIES:
                    print(library, path)
        return 0
    problems = []
    machines = {info["machine"] for info in found.values()}
    if len(machines) != 1 or next(iter(machines)) not in MACHINES:
        problems.append(f"the libraries are built for {', '.join(sorted(machines))}")
    required = set()
    for path, info in found.items():
        name = path.relative_to(folder)
        for library in info["needed"]:
            if library in carried:
                if "$ORIGIN" not in info["runpath"]:
                    problems.append(f"{name} needs {library}, which the wheel carries, without $ORIGIN in its run path")
            elif library not in ALLOWED_LIBRARIES:
                problems.append(f"{name} needs {library}, which is neither carried nor on every manylinux system")
        for other in info["runpath"].split(":"):
            if other and not other.startswith("$ORIGIN"):
                problems.append(f"{name} has the run path {other}, outside the wheel")
        for library, versions in info["versions"].items():
            if library in ALLOWED_LIBRARIES:
                required |= {version for version in versions if version != library}
    x, offending = oldest_policy(required)
    if x is None:
        problems.append(f"symbol versions newer than any manylinux policy or of no policy: {', '.join(sorted(offending))}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"manylinux_2_{x}_{MACHINES[next(iter(machines))]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
