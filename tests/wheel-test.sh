#!/usr/bin/env bash
# The wheels of `make package` as a Python user gets them: the Linux wheel,
# installed into a fresh virtual environment with pip and nothing else, drives
# a robot under the packaged mirevo-sim with the library it carries; the
# Windows wheel holds both DLLs and is tagged for win_amd64 only.
# usage: wheel-test.sh WHEEL_FOLDER PACKAGE_FOLDER SOURCE_DIR
set -u
wheels=$1 packages=$2 source=$3
. "$(dirname "$0")/check.sh"
workFolder wheel
version=$(libraryVersion "$source")
linux=$wheels/mirevo-$version-py3-none-linux_$(uname -m).whl
windows=$wheels/mirevo-$version-py3-none-win_amd64.whl
check "both wheels are there" test -f "$linux" -a -f "$windows" || exit 1

check "Linux wheel: the library inside the package, a platform wheel" bash -c "
    unzip -l '$linux' | grep -q ' mirevo/libpc-side-mirevo-library.so.0\$' &&
    unzip -p '$linux' mirevo-$version.dist-info/WHEEL | grep -qx 'Tag: py3-none-linux_$(uname -m)' &&
    unzip -p '$linux' mirevo-$version.dist-info/WHEEL | grep -qx 'Root-Is-Purelib: false'"
check "Windows wheel: both DLLs inside the package, tagged win_amd64 only" bash -c "
    unzip -l '$windows' | grep -q ' mirevo/libpc-side-mirevo-library.dll\$' &&
    unzip -l '$windows' | grep -q ' mirevo/libusb-1.0.dll\$' &&
    test \"\$(unzip -p '$windows' mirevo-$version.dist-info/WHEEL | grep -c '^Tag:')\" = 1 &&
    unzip -p '$windows' mirevo-$version.dist-info/WHEEL | grep -qx 'Tag: py3-none-win_amd64'"
check "Windows wheel: the DLL is the Windows build" bash -c "
    unzip -p '$windows' mirevo/libpc-side-mirevo-library.dll | head -c 2 | grep -q MZ"

# A fresh environment that sees no system packages and no source tree.
/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --quiet "$linux"
check "pip installs the Linux wheel alone, offline" test $? -eq 0
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
root=$work/root
for deb in "$packages"/mirevo-sim_*.deb; do dpkg -x "$deb" "$root"; done
cat >"$work/drive.py" <<'PY'
import sys
import mirevo
print("library", mirevo.library._name)
with mirevo.Link([9]):
    mirevo.set_speeds(9, 30, 30)
    assert mirevo.wait_for_update(9, 2_000_000), "no answer from robot 9"
    import time
    deadline = time.monotonic() + 5
    while mirevo.get_odom_xpos(9) == 0 and mirevo.get_odom_ypos(9) == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    print("odometry", mirevo.get_odom_xpos(9), mirevo.get_odom_ypos(9))
    sys.exit(0 if (mirevo.get_odom_xpos(9), mirevo.get_odom_ypos(9)) != (0, 0) else 1)
PY
(cd "$work" && env -u MIREVO_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH \
    "$root/usr/bin/mirevo-sim" --robots 9 -- "$work/venv/bin/python" "$work/drive.py") >"$work/drive.out" 2>&1
check "the installed module drives robot 9 under mirevo-sim" test $? -eq 0
check "with the library from the wheel" grep -qx "library $site/mirevo/libpc-side-mirevo-library.so.0" "$work/drive.out"
grep -q "^odometry" "$work/drive.out" && grep "^odometry" "$work/drive.out" || cat "$work/drive.out"

finish
