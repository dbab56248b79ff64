#!/usr/bin/env bash
# `pip install ./python` works offline: into a virtual environment that uses the
# system's setuptools, without build isolation (nothing is downloaded).
# The installed module then finds the library on the library search path.
# usage: python-package-test.sh PYTHON PACKAGE_FOLDER LIBRARY [SANITIZER_RUNTIME]
set -u
python=$1 package=$2 library=$3 runtime=${4:-}
. "$(dirname "$0")/check.sh"
workFolder python-package
# pip builds in the package folder; keep the source tree clean of its leftovers.
cp -rL "$package" "$work/source"
"$python" -m venv --system-site-packages "$work/venv" || { echo "FAILED: no venv"; exit 1; }
"$work/venv/bin/python" -m pip install --no-index --no-deps --no-build-isolation --quiet "$work/source" \
    || { echo "FAILED: pip install"; exit 1; }
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
for file in __init__.py api.py link.py _c.py _loader.py sim/__init__.py sim/sweep.py sim/run.py sim/launcher.py \
            sim/simulation.py sim/channel.py sim/errors.py \
            sim/progress.py; do
    [ -f "$site/mirevo/$file" ] || { echo "FAILED: $file not installed"; exit 1; }
done
meta=$(ls -d "$site"/mirevo-0.1.0.dist-info) || { echo "FAILED: no package metadata"; exit 1; }
grep -q '^License: MIT' "$meta/METADATA" || { echo "FAILED: the licence is not in the metadata"; exit 1; }
ls "$meta" | grep -q LICENSE || ls "$meta"/licenses 2>/dev/null | grep -q LICENSE \
    || { echo "FAILED: the licence file is not installed"; exit 1; }
angle=$(cd "$work" && env -u MIREVO_LIBRARY -u PYTHONPATH LD_LIBRARY_PATH="$(dirname "$library")" \
    LD_PRELOAD="$runtime" "$work/venv/bin/python" -c 'import mirevo; print(mirevo.compute_vertical_angle(1000, 0))')
[ "$angle" = 90 ] || { echo "FAILED: the installed module did not call the library on LD_LIBRARY_PATH"; exit 1; }
echo "ok: pip installed mirevo 0.1.0 offline with its licence; it finds the library on the search path"
