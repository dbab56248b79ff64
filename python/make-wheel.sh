#!/usr/bin/env bash
# Builds a wheel of the mirevo module that carries the library, offline, with
# Debian's python3-build, python3-setuptools and python3-wheel:
#   make-wheel.sh linux OUT_FOLDER LIBRARY_FILE
#   make-wheel.sh win_amd64 OUT_FOLDER DLL... LICENCE_FOLDER...
# e.g. make-wheel.sh linux build/wheels root/usr/lib/x86_64-linux-gnu/libpc-side-mirevo-library.so.0
#      make-wheel.sh win_amd64 build/wheels bin/libpc-side-mirevo-library.dll bin/libusb-1.0.dll \
#                    libusb/share/doc/libusb-1.0 licenses/winpthreads
# Each library is copied, stripped, into the package beside __init__.py, where
# the module looks first. Each file of a LICENCE_FOLDER goes into the wheel's
# licences as FOLDER-FILE.
# On Linux the libraries it needs that a manylinux system may lack (libusb and
# libudev) come along under names of their own (NAME-HASH.so.N, so that they
# never stand in for another copy a program has loaded), found through the run
# path $ORIGIN, each with its Debian copyright file, the licences that names
# and a note of the source package it was built from; the wheel is tagged with
# the oldest manylinux_2_X whose rules it meets (manylinux-tag.py).
set -eu
platform=$1 out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/pyproject.toml" "$here/setup.py" "$here/README.md" "$here/LICENSE" "$here/mirevo" "$work/"
find "$work/mirevo" -name '__pycache__' -prune -exec rm -rf {} +
package=$work/mirevo
licences=$work/licenses
mkdir -p "$licences"
# Ours too: setuptools and wheel as Debian has them copy these, not LICENSE alone.
cp "$here/LICENSE" "$licences/LICENSE"

for argument in "$@"; do
    if [ -d "$argument" ]; then
        for file in "$argument"/*; do cp "$file" "$licences/$(basename "$argument")-$(basename "$file")"; done
        continue
    fi
    target=$package/$(basename "$argument")
    case $argument in
        *.dll) x86_64-w64-mingw32-strip --strip-unneeded -o "$target" "$argument" ;;
        *) strip --strip-unneeded -o "$target" "$(readlink -f "$argument")" ;;
    esac
done

# bundle LIBRARY USER: LIBRARY as the system gives it to USER, into the package.
bundle() {
    local needed=$1 user=$2 path hash name debian source_package version
    path=$(ldd "$user" | awk -v n="$needed" '$1 == n && $3 ~ /^\// {print $3}')
    [ -f "$path" ] || { echo "make-wheel.sh: $needed, which $(basename "$user") needs, is not on this system" >&2; exit 1; }
    path=$(readlink -f "$path")
    hash=$(sha256sum "$path" | head -c 8)
    name=${needed%%.so*}-$hash.so${needed#*.so}
    strip --strip-unneeded -o "$package/$name" "$path"
    patchelf --set-soname "$name" "$package/$name"
    for elf in "$package"/*.so*; do
        if readelf -dW "$elf" | grep "(NEEDED)" | grep -qF "[$needed]"; then
            patchelf --replace-needed "$needed" "$name" "$elf"
            patchelf --set-rpath '$ORIGIN' "$elf"
        fi
    done
    # Its licence: the Debian package's copyright file and the licences it names.
    debian=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1-2) || true
    [ -z "$debian" ] && debian=$(dpkg -S "${path/#\/usr\/lib/\/lib}" 2>/dev/null | head -n 1 | cut -d: -f1-2) || true
    [ -n "$debian" ] || { echo "make-wheel.sh: no Debian package owns $path: its licence is unknown" >&2; exit 1; }
    read -r source_package version < <(dpkg-query -W -f='${source:Package} ${Version}\n' "$debian")
    cp "/usr/share/doc/${debian%%:*}/copyright" "$licences/${debian%%:*}.copyright"
    grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' "$licences/${debian%%:*}.copyright" | sort -u |
        while read -r text; do [ -f "$text" ] && cp "$text" "$licences/$(basename "$text")"; done
    cat >>"$licences/SOURCES.txt" <<EOF
mirevo/$name is $needed of Debian's package ${debian%%:*} $version (${debian#*:}),
built from its source package $source_package $version: \`apt-get source $source_package=$version\`,
or https://snapshot.debian.org/package/$source_package/$version/
EOF
}

if [ "$platform" = linux ]; then
    for round in 1 2 3 4 5 6 7 8; do
        missing=$(/usr/bin/python3 "$here/manylinux-tag.py" --missing "$package")
        [ -n "$missing" ] || break
        while read -r needed user; do
            [ -e "$package/$needed" ] || ls "$package"/"${needed%%.so*}"-*.so* >/dev/null 2>&1 || bundle "$needed" "$user"
        done <<<"$missing"
    done
    platform=$(/usr/bin/python3 "$here/manylinux-tag.py" "$package")
fi
mkdir -p "$out"
MIREVO_WHEEL_PLATFORM=$platform /usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" "$work" >"$work.log" 2>&1 \
    || { cat "$work.log" >&2; rm -f "$work.log"; exit 1; }
rm -f "$work.log"
ls "$out"/mirevo-*-"$platform".whl
