#!/usr/bin/env python3
"""The ABI guard: what a program built against the public headers relies on.

lib/abi holds two baselines: libpc-side-mirevo-library.abi, the exported
functions with their types (abigail-tools' abidw), and public-constants.txt,
every macro the public headers define (the version's numbers aside) and
every enumerator they declare, with its value. abidiff sees neither a macro nor an enumeration no function uses,
yet a program compiled with MIREVO_LINK_BUSY 3 misreads a library that returns
7 for it.

  abi-guard.py check BASELINE_DIR LIBRARY HEADER_DIR   exit 0 when both match
  abi-guard.py write BASELINE_DIR LIBRARY HEADER_DIR SOURCE_DIR

Tools: ABIDW, ABIDIFF and CC from the environment (default abidw, abidiff, cc).
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HEADERS = ["mirevo.h", "mirevo-transport.h"]
FUNCTIONS = "libpc-side-mirevo-library.abi"
CONSTANTS = "public-constants.txt"
WHAT_TO_DO = """\
The public interface changed. If the change is meant:
  - regenerate the baselines in the same commit:
      cmake --build --preset default --target abi-baseline
  - and where it breaks programs built against the old header (a constant's or
    an enumerator's value, a function removed or its types changed), raise the
    major version in CMakeLists.txt's project() and lib/include/mirevo.h,
    which changes the SONAME (libpc-side-mirevo-library.so.N) and the Debian
    package's name, and update debian/*.symbols.
Otherwise put the header back as it was."""


def preprocess(header_dir, *options):
    """The compiler's view of the public headers, and nothing else of theirs."""
    cc = os.environ.get("CC", "cc")
    with tempfile.TemporaryDirectory() as work:
        probe = Path(work) / "probe.c"
        probe.write_text("".join(f'#include "{name}"\n' for name in HEADERS))
        return subprocess.run([cc, "-E", *options, "-I", str(header_dir), str(probe)],
                              check=True, capture_output=True, text=True).stdout


def macros(header_dir):
    """#define lines of the headers' own names (MIREVO_...), whitespace folded."""
    found = []
    for line in preprocess(header_dir, "-dM").splitlines():
        match = re.match(r"#define (MIREVO_\w+(?:\([^)]*\))?)\s*(.*)", line)
        # The version's numbers change with every release, not the interface.
        if match and not re.fullmatch(r"MIREVO_VERSION_(MAJOR|MINOR|PATCH|STRING)", match.group(1)):
            found.append(f"macro {match.group(1)} {' '.join(match.group(2).split())}".rstrip())
    return found


def enumerators(header_dir):
    """enum NAME.ENUMERATOR = VALUE, with an implicit value written as the one
    before it + n, as the compiler counts."""
    code = preprocess(header_dir, "-P")
    found = []
    for match in re.finditer(r"\benum\s+(\w*)\s*\{([^}]*)\}\s*(\w*)", code):
        name = match.group(1) or match.group(3) or "(anonymous)"
        base, step = "0", 0
        for item in (part.strip() for part in match.group(2).split(",")):
            if not item:
                continue
            enumerator, _, value = (piece.strip() for piece in item.partition("="))
            if value:
                base, step = " ".join(value.split()), 0
            found.append(f"enum {name}.{enumerator} = {base}{f' + {step}' if step else ''}")
            step += 1
    return found


def constants(header_dir):
    return "\n".join(sorted(macros(header_dir)) + enumerators(header_dir)) + "\n"


def check(baseline, library, header_dir):
    failed = False
    result = subprocess.run([os.environ.get("ABIDIFF", "abidiff"), "--headers-dir2", str(header_dir),
                             "--drop-private-types", str(baseline / FUNCTIONS), str(library)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"The exported functions differ from {baseline / FUNCTIONS} (abidiff {result.returncode}):")
        print(result.stdout + result.stderr)
        failed = True
    recorded = (baseline / CONSTANTS).read_text().splitlines()
    current = constants(header_dir).splitlines()
    if recorded != current:
        print(f"The public constants differ from {baseline / CONSTANTS}:")
        for line in sorted(set(recorded) - set(current)):
            print(f"  was: {line}")
        for line in sorted(set(current) - set(recorded)):
            print(f"  now: {line}")
        failed = True
    if failed:
        print(WHAT_TO_DO)
        return 1
    print("The exported functions and the public constants match the baselines.")
    return 0


def write(baseline, library, header_dir, source):
    abi = subprocess.run([os.environ.get("ABIDW", "abidw"), "--headers-dir", str(header_dir),
                          "--drop-private-types", "--no-show-locs", "--no-corpus-path", "--no-comp-dir-path",
                          str(library)], check=True, capture_output=True, text=True).stdout
    # Without the source folder in the paths, any clone writes the same file.
    abi = abi.replace(f"path='{source}/", "path='")
    for name, text in ((FUNCTIONS, abi), (CONSTANTS, constants(header_dir))):
        temporary = baseline / f".{name}.new"
        temporary.write_text(text)
        temporary.replace(baseline / name)
        print(f"Written {baseline / name}")
    return 0


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "check":
        return check(Path(arguments[1]), arguments[2], Path(arguments[3]))
    if len(arguments) == 5 and arguments[0] == "write":
        return write(Path(arguments[1]), arguments[2], Path(arguments[3]), arguments[4])
    print(__doc__.split("\n\n")[2], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
