#!/usr/bin/env bash
# The wheels of `make package` as PyPI and a Python user get them: the Linux
# wheel carries libusb (and libudev) beside the library, found through
# $ORIGIN, with their licences, and is tagged with the manylinux policy it
# meets (which the tag script tells from libraries made here to need more);
# installed into a fresh virtual environment with pip and nothing else, it
# drives a robot under the packaged mirevo-sim with the system's libusb hidden.
# The Windows wheel holds both DLLs with their licences and is tagged for
# win_amd64 only.
# usage: wheel-test.sh WHEEL_FOLDER PACKAGE_FOLDER SOURCE_DIR
set -u
wheels=$1 packages=$2 source=$3
. "$(dirname "$0")/check.sh"
workFolder wheel
version=$(libraryVersion "$source")
machine=$(uname -m)
tag_script=$source/python/manylinux-tag.py
linux=$(ls "$wheels"/mirevo-"$version"-py3-none-manylinux_2_*_"$machine".whl 2>/dev/null)
windows=$wheels/mirevo-$version-py3-none-win_amd64.whl
check "a manylinux wheel and a Windows wheel are there" test -f "$linux" -a -f "$windows" || exit 1
tag=$(basename "$linux" .whl); tag=${tag#mirevo-"$version"-py3-none-}
meta=mirevo-$version.dist-info

unzip -q "$linux" -d "$work/linux"
check "Linux wheel: one tag, the one its file name has, a platform wheel" bash -c "
    test \"\$(grep -c '^Tag:' '$work/linux/$meta/WHEEL')\" = 1 && grep -qx 'Tag: py3-none-$tag' '$work/linux/$meta/WHEEL' &&
    grep -qx 'Root-Is-Purelib: false' '$work/linux/$meta/WHEEL'"
check "Linux wheel: the tag is the oldest policy its libraries meet" \
    test "$(/usr/bin/python3 "$tag_script" "$work/linux/mirevo")" = "$tag"
check "Linux wheel: the module mirevo.sim beside mirevo" \
    test -f "$work/linux/mirevo/sim/__init__.py" -a -f "$work/linux/mirevo/sim/sweep.py"
library=$work/linux/mirevo/libpc-side-mirevo-library.so.0
libusb=$(ls "$work"/linux/mirevo/libusb-1.0-*.so.0 2>/dev/null)
check "Linux wheel: libusb and libudev beside the library, under names of their own" bash -c "
    test -f '$library' && test -f '$libusb' && ls '$work'/linux/mirevo/libudev-*.so.1 >/dev/null"
check "Linux wheel: the library needs the carried libusb, found through \$ORIGIN" bash -c "
    readelf -dW '$library' | grep '(NEEDED)' | grep -qF '[$(basename "$libusb")]' &&
    readelf -dW '$library' | grep -E '\\((RUNPATH|RPATH)\\)' | grep -qF '[\$ORIGIN]' &&
    readelf -dW '$libusb' | grep '(SONAME)' | grep -qF '[$(basename "$libusb")]'"
check "Linux wheel: its licence, libusb's and libudev's with the LGPL's text and where their source is" bash -c "
    cd '$work/linux/$meta' && cmp -s LICENSE '$source/LICENSE' && grep -q 'libusb' libusb-1.0-0.copyright &&
    test -s libudev1.copyright && grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' LGPL-2.1 &&
    grep -q 'source package libusb-1.0 ' SOURCES.txt && grep -q 'apt-get source libusb-1.0=' SOURCES.txt"

# The tag script on libraries made to need more: one that needs a library no
# manylinux system has and the wheel does not carry, one that needs glibc 2.34
# (pthread_create moved into libc then), one that needs only glibc 2.2.5.
# name | C source (\\n between lines) | linker options | the tag, or a line of the refusal
while IFS='|' read -r name code options expected; do
    mkdir -p "$work/tag-$name"
    printf '%b\n' "$code" >"$work/tag-$name/probe.c"
    # shellcheck disable=SC2086
    cc -shared -fPIC -O1 -fno-stack-protector -o "$work/tag-$name/libprobe.so" "$work/tag-$name/probe.c" $options
    rm "$work/tag-$name/probe.c"
    /usr/bin/python3 "$tag_script" "$work/tag-$name" >"$work/tag-$name.out" 2>&1
    check "tag script, $name: $expected" grep -qF "$expected" "$work/tag-$name.out" || cat "$work/tag-$name.out"
done <<CASES
needs zlib|#include <zlib.h>\nconst char *v(void) { return zlibVersion(); }|-lz|needs libz.so.1, which is neither carried nor on every manylinux system
needs glibc 2.34|#include <pthread.h>\nstatic void *run(void *a) { return a; }\nint start(pthread_t *t) { return pthread_create(t, 0, run, 0); }|-pthread|manylinux_2_34_$machine
needs glibc 2.2.5|#include <stdlib.h>\nvoid *get(unsigned n) { return malloc(n); }||manylinux_2_5_$machine
CASES

# A fresh environment that sees no system packages and no source tree: pip
# takes the wheel only if its tag suits this system.
/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --quiet "$linux" >"$work/pip.log" 2>&1
check "pip installs the manylinux wheel alone, offline" test $? -eq 0 || cat "$work/pip.log"
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
check "the licences are installed with the module" test -f "$site/$meta/libusb-1.0-0.copyright"
root=$work/root
for deb in "$packages"/mirevo-sim_*.deb; do dpkg -x "$deb" "$root"; done
cat >"$work/drive.py" <<'PY'
import sys
import time
import mirevo
print("library", mirevo.library._name)
with mirevo.Link([9]):
    mirevo.set_speeds(9, 30, 30)
    assert mirevo.wait_for_update(9, 2_000_000), "no answer from robot 9"
    deadline = time.monotonic() + 5
    while mirevo.get_odom_xpos(9) == 0 and mirevo.get_odom_ypos(9) == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    print("odometry", mirevo.get_odom_xpos(9), mirevo.get_odom_ypos(9))
    for line in open("/proc/self/maps"):
        if "libusb" in line:
            print("libusb", line.split()[-1])
    sys.exit(0 if (mirevo.get_odom_xpos(9), mirevo.get_odom_ypos(9)) != (0, 0) else 1)
PY
# The system's libusb: an empty file in its place (bubblewrap), for the
# program and for mirevo-sim alike.
system_libusb=$(readlink -f "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libusb-1.0.so.0")
hidden() { bwrap --dev-bind / / --ro-bind /dev/null "$system_libusb" "$@"; }
hidden /usr/bin/python3 -c 'import ctypes; ctypes.CDLL("libusb-1.0.so.0")' >/dev/null 2>&1
check "the system's libusb is hidden" test $? -ne 0
(cd "$work" && hidden env -u MIREVO_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH \
    "$root/usr/bin/mirevo-sim" --robots 9 -- "$work/venv/bin/python" "$work/drive.py") >"$work/drive.out" 2>&1
check "the installed module drives robot 9 under mirevo-sim with the system's libusb hidden" test $? -eq 0
check "with the library and libusb from the wheel" bash -c "
    grep -qx 'library $site/mirevo/libpc-side-mirevo-library.so.0' '$work/drive.out' &&
    grep -q '^libusb $site/mirevo/libusb-1.0-' '$work/drive.out' && ! grep -q '^libusb /usr' '$work/drive.out'"
grep "^odometry" "$work/drive.out" || cat "$work/drive.out"

# Without its libusb the library does not load: the error names libusb.
rm "$site"/mirevo/libusb-1.0-*.so.0
(cd "$work" && hidden env -u MIREVO_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH "$work/venv/bin/python" -c 'import mirevo') \
    >"$work/no-libusb.out" 2>&1
check "a library that cannot load names what failed: libusb" bash -c "
    grep -q 'libpc-side-mirevo-library.so.0 was found but cannot be loaded: it needs libusb-1.0-' '$work/no-libusb.out' &&
    ! grep -q 'was not found' '$work/no-libusb.out'" || cat "$work/no-libusb.out"

unzip -q "$windows" -d "$work/windows"
check "Windows wheel: both DLLs inside the package, tagged win_amd64 only" bash -c "
    test -f '$work/windows/mirevo/libpc-side-mirevo-library.dll' && test -f '$work/windows/mirevo/libusb-1.0.dll' &&
    test \"\$(grep -c '^Tag:' '$work/windows/$meta/WHEEL')\" = 1 && grep -qx 'Tag: py3-none-win_amd64' '$work/windows/$meta/WHEEL'"
check "Windows wheel: the DLL is the Windows build" bash -c "head -c 2 '$work/windows/mirevo/libpc-side-mirevo-library.dll' | grep -q MZ"
check "Windows wheel: its licence, libusb's with its source note, winpthreads' notice" bash -c "
    cd '$work/windows/$meta' && cmp -s LICENSE '$source/LICENSE' && grep -q 'GNU LESSER GENERAL PUBLIC' libusb-1.0-COPYING &&
    grep -q 'package libusb-1.0, version' libusb-1.0-SOURCE.txt && grep -qi 'winpthreads' winpthreads-*"

finish
