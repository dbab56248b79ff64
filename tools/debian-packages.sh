#!/usr/bin/env bash
# Builds the Debian source package and its binary packages from this checkout,
# in a copy of its files (those git tracks or would track), so that neither the
# checkout nor its parent folder receives anything:
#   debian-packages.sh OUT_FOLDER [dpkg-buildpackage options...]
# e.g. debian-packages.sh build/debian -j4
#      debian-packages.sh build/debian-arm64 -a arm64 -Pcross,nocheck -B -j4
# OUT_FOLDER ends up with the .dsc, the .tar.xz, the .debs and .ddebs, the
# .buildinfo and .changes, and build.log; a failed build leaves the folder
# that was there and its log in OUT_FOLDER.partial.
set -eu
out=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
partial=$out.partial
rm -rf "$partial"
tree=$partial/pc-side-mirevo-library-$version
mkdir -p "$tree"
(cd "$source" && git ls-files -z -co --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
    tar -xf - -C "$tree"
(cd "$tree" && dpkg-buildpackage -us -uc "$@") >"$partial/build.log" 2>&1 ||
    { tail -15 "$partial/build.log" >&2; echo "dpkg-buildpackage failed: $partial/build.log" >&2; exit 1; }
rm -rf "$tree"
rm -rf "$out"
mv "$partial" "$out"
ls "$out"
