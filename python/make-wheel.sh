#!/usr/bin/env bash
# Builds a wheel of the mirevo module that carries the library, offline, with
# Debian's python3-build, python3-setuptools and python3-wheel:
#   make-wheel.sh PLATFORM OUT_FOLDER LIBRARY_FILE...
# e.g. make-wheel.sh linux_x86_64 build/wheels build/package/lib/libpc-side-mirevo-library.so.0
#      make-wheel.sh win_amd64 build/wheels bin/libpc-side-mirevo-library.dll bin/libusb-1.0.dll
# Each file is copied, stripped, into the package beside __init__.py, where the
# module looks first.
set -eu
platform=$1 out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/pyproject.toml" "$here/setup.py" "$here/README.md" "$here/LICENSE" "$here/mirevo" "$work/"
find "$work/mirevo" -name '__pycache__' -prune -exec rm -rf {} +
for library in "$@"; do
    target=$work/mirevo/$(basename "$library")
    case $library in
        *.dll) x86_64-w64-mingw32-strip --strip-unneeded -o "$target" "$library" ;;
        *) strip --strip-unneeded -o "$target" "$(readlink -f "$library")" ;;
    esac
done
mkdir -p "$out"
MIREVO_WHEEL_PLATFORM=$platform /usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" "$work" >"$work.log" 2>&1 \
    || { cat "$work.log" >&2; rm -f "$work.log"; exit 1; }
rm -f "$work.log"
ls "$out"/mirevo-*-"$platform".whl
