#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives a tree that programs can be
# built against three ways (find_package, pkg-config, plain compiler flags);
# each program then drives a robot under the installed mirevo-sim.
# usage: install-test.sh BUILD_DIR SOURCE_DIR C_COMPILER [CONSUMER_FLAGS]
set -u
build=$1 source=$2 cc=$3 flags=${4:-}
. "$(dirname "$0")/check.sh"
workFolder install
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0 || { cat "$work/install.log"; exit 1; }
(cd "$prefix" && find . -type f -o -type l | sort)

lib=$prefix/lib
check "the library is installed under its full version" test -f "$lib/libpc-side-mirevo-library.so.0.1.0"
check "the SONAME link points at it" test "$(readlink "$lib/libpc-side-mirevo-library.so.0")" = libpc-side-mirevo-library.so.0.1.0
check "the development link points at the SONAME" test "$(readlink "$lib/libpc-side-mirevo-library.so")" = libpc-side-mirevo-library.so.0
check "the library's SONAME is libpc-side-mirevo-library.so.0" \
    bash -c "objdump -p '$lib/libpc-side-mirevo-library.so.0.1.0' | grep -qE 'SONAME +libpc-side-mirevo-library.so.0\$'"
check "the header is installed" cmp -s "$prefix/include/mirevo.h" "$source/lib/include/mirevo.h"
check "the low-level header is installed" cmp -s "$prefix/include/mirevo-transport.h" "$source/lib/include/mirevo-transport.h"
check "the CMake package is installed" test -f "$lib/cmake/mirevo/mirevo-config.cmake" -a -f "$lib/cmake/mirevo/mirevo-config-version.cmake"
check "the pkg-config file is installed" test -f "$lib/pkgconfig/pc-side-mirevo-library.pc"
check "the simulator is installed" test -x "$prefix/bin/mirevo-sim"
check "the udev rule is installed" cmp -s "$prefix/lib/udev/rules.d/70-mirevo-dongle.rules" "$source/udev/70-mirevo-dongle.rules"
for world in "$source"/sim/worlds/*.json; do
    [ -e "$world" ] || continue
    check "world $(basename "$world") is installed" cmp -s "$prefix/share/pc-side-mirevo-library/worlds/$(basename "$world")" "$world"
done
check "the world-file schema and scales are installed with the worlds" \
    cmp -s "$prefix/share/pc-side-mirevo-library/worlds/README.md" "$source/sim/worlds/README.md"
check "the simulator's man page is installed" \
    bash -c "gzip -dc '$prefix/share/man/man1/mirevo-sim.1.gz' | cmp -s - '$source/sim/mirevo-sim.1'"
if [ -f "$source/sim/worlds/default.json" ]; then
    check "the installed launcher takes its default world from the installed tree" \
        bash -c "'$prefix/bin/mirevo-sim' --help | grep -qF '$prefix/share/pc-side-mirevo-library/worlds/default.json'"
fi
for page in "$source"/sim/web/page/*; do
    check "the live page's $(basename "$page") is installed" \
        cmp -s "$prefix/share/pc-side-mirevo-library/web/$(basename "$page")" "$page"
done
# The installed launcher serves the installed page (marked here), not the source tree's.
echo "<!-- installed copy -->" >>"$prefix/share/pc-side-mirevo-library/web/index.html"
servesInstalledPage() {
    "$prefix/bin/mirevo-sim" --web 0 -- sleep 5 2>"$work/web.err" &
    local sim=$! url="" i
    for i in $(seq 100); do
        url=$(sed -n 's/.*live page at \(http[^ ]*\).*/\1/p' "$work/web.err")
        [ -n "$url" ] && break
        sleep 0.1
    done
    python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' \
        "$url" >"$work/page.html" 2>&1
    kill "$sim" 2>/dev/null
    wait "$sim"
    grep -q "installed copy" "$work/page.html"
}
check "the installed launcher serves the installed page" servesInstalledPage
check "the installed launcher runs a program on simulated time" \
    bash -c "'$prefix/bin/mirevo-sim' --speed max --duration 2 -- sleep 60 2>&1 | grep -qF 'stopped the program after 2.0 s'"
if [ -f "$source/sim/worlds/swarm.json" ]; then
    check "the installed launcher finds an installed world by its name" \
        bash -c "cd / && '$prefix/bin/mirevo-sim' --world swarm -- true 2>&1 | grep -q 'in hall for a swarm'"
fi
dissector=$prefix/share/pc-side-mirevo-library/wireshark/mirevo.lua
check "the Wireshark dissector is installed" cmp -s "$dissector" "$source/tools/wireshark/mirevo.lua"
check "tshark loads the installed dissector" \
    bash -c "tshark -G fields -X lua_script:'$dissector' 2>/dev/null | grep -q 'mirevo.speed.left'"
check "the trace-to-CSV tool is installed and finds the dissector" \
    bash -c "'$prefix/bin/mirevo-trace-csv' /nonexistent.pcap 2>&1 | grep -qx 'mirevo-trace-csv: no file /nonexistent.pcap'"
check "the tree holds no build folder paths" bash -c "! grep -rlF '$build' '$prefix/lib/cmake' '$prefix/lib/pkgconfig'"

# Each consumer must use the installed library, and drive a simulated robot.
drive() {  # drive NAME PROGRAM
    local name=$1 program=$2
    # The path as the loader found it, `..` resolved (the pkg-config file's are relative).
    local loaded
    loaded=$(ldd "$program" | awk '$1 == "libpc-side-mirevo-library.so.0" { print $3 }')
    check "$name: links the installed library" \
        test "$(realpath -sm "${loaded:-none}")" = "$lib/libpc-side-mirevo-library.so.0"
    "$prefix/bin/mirevo-sim" --robots 9 -- "$program" 9 0.4 >"$work/$name.out" 2>&1
    check "$name: drives robot 9 under the installed mirevo-sim" test $? -eq 0
    check "$name: prints the robot's odometry" test "$(grep -c '^t .* heading ' "$work/$name.out")" -eq 2
    grep -q "^t " "$work/$name.out" || cat "$work/$name.out"
}

# 1. CMake: find_package(mirevo CONFIG), the examples folder built on its own.
cmake -S "$source/examples" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    >"$work/cmake-consumer.log" 2>&1 &&
    cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1
check "find_package: a consumer configures and builds" test $? -eq 0 || cat "$work/cmake-consumer.log"
check "find_package: mirevo comes from the installed tree" \
    grep -qx "mirevo_DIR:PATH=$lib/cmake/mirevo" "$work/cmake-consumer/CMakeCache.txt"
drive find_package "$work/cmake-consumer/drive-robot"

# 2. pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
check "pkg-config knows the version" test "$(pkg-config --modversion pc-side-mirevo-library)" = 0.1.0
# shellcheck disable=SC2046
"$cc" $flags "$source/examples/drive-robot.c" -o "$work/pkg-config-consumer" \
    $(pkg-config --cflags --libs pc-side-mirevo-library) \
    -Wl,-rpath,"$(pkg-config --variable=libdir pc-side-mirevo-library)"
check "pkg-config: a consumer compiles and links" test $? -eq 0
drive pkg-config "$work/pkg-config-consumer"
# The header needs no other package: the flags come without libusb's .pc file in view.
check "pkg-config: --cflags and --libs need no other package's file" \
    env PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs pc-side-mirevo-library
# The file finds its prefix from its own place: a moved tree still gives its own folders.
cp -a "$prefix" "$work/moved"
moved_include=$(PKG_CONFIG_LIBDIR="$work/moved/lib/pkgconfig" PKG_CONFIG_PATH= \
    pkg-config --variable=includedir pc-side-mirevo-library)
check "pkg-config: a moved tree names its own include folder" \
    test "$(realpath -sm "$moved_include")" = "$work/moved/include" -a -f "$moved_include/mirevo.h"

# 3. Plain compiler flags.
# shellcheck disable=SC2086
"$cc" $flags -I"$prefix/include" "$source/examples/drive-robot.c" -o "$work/plain-consumer" \
    -L"$lib" -lpc-side-mirevo-library -Wl,-rpath,"$lib"
check "plain flags: a consumer compiles and links" test $? -eq 0
drive plain "$work/plain-consumer"

finish
