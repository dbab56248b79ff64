#!/bin/sh
# Builds libusb-1.0 for Windows x86-64 from Debian's own source package:
#   mingw-libusb.sh WORKDIR PREFIX
# The source comes from a deb-src entry for the archive apt already uses, kept
# in a private apt configuration under WORKDIR, so the system's sources and
# package lists stay untouched. Does nothing when PREFIX already holds the build.
set -eu
work=$1
prefix=$2
host=x86_64-w64-mingw32

licence="$prefix/share/doc/libusb-1.0"
if [ -f "$prefix/lib/libusb-1.0.dll.a" ] && [ -f "$prefix/bin/libusb-1.0.dll" ] && [ -f "$licence/SOURCE.txt" ]; then
  exit 0
fi

# The Debian archive and release of apt's first "deb" entry (deb822 or one-line form).
archive=""
suite=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  set -- $(awk '
    /^[[:space:]]*$/ { if (deb && uri != "" && suite != "") { print uri, suite; exit } deb = 0; uri = ""; suite = "" }
    /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { suite = $2 }
    END { if (deb && uri != "" && suite != "") print uri, suite }' "$f" | head -n 1)
  if [ $# -eq 2 ]; then archive=$1; suite=$2; break; fi
done
if [ -z "$archive" ]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    set -- $(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\).*/\2 \3/p' "$f" | head -n 1)
    if [ $# -eq 2 ]; then archive=$1; suite=$2; break; fi
  done
fi
if [ -z "$archive" ]; then
  echo "mingw-libusb: no Debian archive found in apt's sources" >&2
  exit 1
fi

apt="$work/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/src"
echo "deb-src $archive $suite main" > "$apt/sources.list"
set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
       -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 \
       -o APT::Sandbox::User=root -qq
echo "mingw-libusb: fetching the libusb-1.0 source package from $archive $suite"
apt-get "$@" update
rm -rf "$work/src"
mkdir -p "$work/src"
(cd "$work/src" && apt-get "$@" source libusb-1.0 >/dev/null)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libusb-1.0-*' | head -n 1)

echo "mingw-libusb: building $(basename "$src") for $host"
mkdir -p "$work/build"
cd "$work/build"
log="$work/build/build.log"
# libusb's own warnings are not ours to read: keep them in the log unless the build fails.
if ! { "$src/configure" --host=$host --prefix="$prefix" --disable-static &&
       make -j "$(nproc)" && make install; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
# libusb is LGPL: its licence and where its source comes from go with the DLL.
version=$(sed -n 's/^Version: //p' "$work/src"/*.dsc | head -n 1)
mkdir -p "$licence"
cp "$src/COPYING" "$licence/COPYING"
cat > "$licence/SOURCE.txt" <<EOT
libusb-1.0.dll is libusb $(basename "$src" | sed 's/^libusb-1.0-//'), built unchanged with MinGW-w64
($host, configure --host=$host --disable-static) from Debian's source
package libusb-1.0, version $version, as \`apt-get source libusb-1.0=$version\`
fetches it from the Debian archive ($suite). It is free software under the
GNU Lesser General Public License 2.1 or later (COPYING beside this file):
you may replace the DLL with your own build of libusb.
EOT
echo "mingw-libusb: installed in $prefix"
