#!/usr/bin/env bash
# The Debian packages of `make package` as a distribution and a user get them:
# a source package that unpacks and builds again to the same .debs in another
# folder, lintian's verdict on it and on every binary package, what each holds,
# and, unpacked into a scratch root (dpkg -x), a consumer of each: programs
# built through pkg-config and find_package and the Python module driving a
# robot under the packaged mirevo-sim, mirevo-trace-csv reading that run's
# trace, the reference, and the arm64 library linked by the cross compiler
# and run under qemu.
# usage: package-test.sh PACKAGE_FOLDER ARM64_PACKAGE_FOLDER SOURCE_DIR
set -u
packages=$1 arm64=$2 source=$(cd "$3" && pwd)
. "$(dirname "$0")/check.sh"
workFolder package
version=$(libraryVersion "$source")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=$packages/libpc-side-mirevo-library0_${version}_$arch.deb
dev=$packages/libpc-side-mirevo-library-dev_${version}_$arch.deb
doc=$packages/libpc-side-mirevo-library-doc_${version}_all.deb
udev=$packages/mirevo-udev_${version}_all.deb
sim=$packages/mirevo-sim_${version}_$arch.deb
tools=$packages/mirevo-trace-tools_${version}_all.deb
python=$packages/python3-mirevo_${version}_all.deb
debs=("$runtime" "$dev" "$doc" "$udev" "$sim" "$tools" "$python")
for file in "${debs[@]}" "$packages/pc-side-mirevo-library_$version.dsc" "$packages/pc-side-mirevo-library_$version.tar.xz" \
            "$arm64/libpc-side-mirevo-library0_${version}_arm64.deb" "$arm64/libpc-side-mirevo-library-dev_${version}_arm64.deb"; do
    check "$(basename "$file") is there" test -f "$file" || exit 1
done

# The source package: what dpkg-source unpacks is a tree debian/rules builds.
dpkg-source -x "$packages/pc-side-mirevo-library_$version.dsc" "$work/source" >"$work/dpkg-source.log" 2>&1
check "the source package unpacks" test $? -eq 0 || cat "$work/dpkg-source.log"
check "with its debian/rules, control and symbols file, and no build tree" bash -c "
    test -x '$work/source/debian/rules' && test -f '$work/source/debian/control' &&
    test -f '$work/source/debian/libpc-side-mirevo-library0.symbols' && test ! -e '$work/source/build'"

lintian --pedantic --info --fail-on error,warning,info,pedantic "$packages"/*.changes "$arm64"/*.changes \
    >"$work/lintian.log" 2>&1
check "lintian --pedantic: no error, warning, info or pedantic tag on the source and binary packages" \
    test $? -eq 0
grep -v "running with root privileges" "$work/lintian.log"

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
holds() { local deb=$1 path; shift; for path; do contents "$deb" | grep -qx "$path" || { echo "  $deb: no $path"; return 1; }; done; }
lib=/usr/lib/$multiarch
share=/usr/share/pc-side-mirevo-library
check "runtime: the library under its SONAME, and nothing else of ours" bash -c "$(declare -f contents holds);
    holds '$runtime' $lib/libpc-side-mirevo-library.so.0 && ! contents '$runtime' | grep -qE 'include/|\\.so\$|udev'"
check "dev: headers, development link, pkg-config file, CMake package, examples" holds "$dev" \
    /usr/include/mirevo.h /usr/include/mirevo-transport.h $lib/libpc-side-mirevo-library.so \
    $lib/pkgconfig/pc-side-mirevo-library.pc $lib/cmake/mirevo/mirevo-config.cmake \
    /usr/share/doc/libpc-side-mirevo-library-dev/examples/drive-robot.c
check "doc: the reference, registered with doc-base" holds "$doc" \
    /usr/share/doc/libpc-side-mirevo-library-doc/html/index.html /usr/share/doc-base/libpc-side-mirevo-library-doc.libpc-side-mirevo-library
check "udev: the dongle's rule" holds "$udev" /usr/lib/udev/rules.d/70-mirevo-dongle.rules
check "sim: the launcher, its clock shim, man page, worlds with their README, the live page" holds "$sim" \
    /usr/bin/mirevo-sim $lib/pc-side-mirevo-library/libmirevo-sim-clock.so /usr/share/man/man1/mirevo-sim.1.gz \
    $share/worlds/default.json $share/worlds/README.md $share/web/index.html
check "trace tools: the dissector, mirevo-trace-csv and its man page" holds "$tools" \
    $share/wireshark/mirevo.lua /usr/bin/mirevo-trace-csv /usr/share/man/man1/mirevo-trace-csv.1.gz
check "python3-mirevo: the module" holds "$python" /usr/lib/python3/dist-packages/mirevo/__init__.py \
    /usr/lib/python3/dist-packages/mirevo/_loader.py /usr/lib/python3/dist-packages/mirevo/sim/sweep.py
check "the arm64 library is an AArch64 ELF in its multiarch folder" bash -c "
    t=\$(mktemp -d '$work/arm64.XXXXXX') && dpkg -x '$arm64/libpc-side-mirevo-library0_${version}_arm64.deb' \"\$t\" &&
    file -L \"\$t/usr/lib/aarch64-linux-gnu/libpc-side-mirevo-library.so.0\" | grep -q 'ARM aarch64'"
for name in libpc-side-mirevo-library0 libpc-side-mirevo-library-dev libpc-side-mirevo-library-doc mirevo-udev mirevo-sim \
            mirevo-trace-tools python3-mirevo; do
    check "$name: copyright and changelog" bash -c "$(declare -f contents holds);
        holds '$packages/${name}_${version}_'*.deb /usr/share/doc/$name/copyright /usr/share/doc/$name/changelog.gz"
done

field() { dpkg-deb -f "$1" "$2"; }
check "one synopsis per package" test "$(for deb in "${debs[@]}"; do field "$deb" Description | head -n 1; done | sort -u | wc -l)" \
    -eq ${#debs[@]}
check "library and -dev: Multi-Arch: same" test "$(field "$runtime" Multi-Arch) $(field "$dev" Multi-Arch)" = "same same"
check "every package names the project's homepage" bash -c "
    for deb in ${debs[*]}; do dpkg-deb -f \"\$deb\" Homepage | grep -q '^https://'  || exit 1; done"
check "dev depends on exactly this runtime" test "$(field "$dev" Depends)" = "libpc-side-mirevo-library0 (= $version)"
check "runtime: libusb among its computed dependencies; the udev rule recommended" bash -c "
    dpkg-deb -f '$runtime' Depends | grep -q 'libusb-1.0-0 (>=' && dpkg-deb -f '$runtime' Recommends | grep -qx mirevo-udev"
check "sim: depends on the umockdev preload and what dpkg-shlibdeps found" \
    bash -c "dpkg-deb -f '$sim' Depends | grep -q '^umockdev, .*libbox2d'"
check "python3-mirevo depends on the library and python3" bash -c "
    dpkg-deb -f '$python' Depends | grep -q 'libpc-side-mirevo-library0 (>= $version)' &&
    dpkg-deb -f '$python' Depends | grep -q 'python3'"
control() { dpkg-deb --ctrl-tarfile "$1" | tar -xO "./$2"; }
check "runtime: a symbols file with Build-Depends-Package, listing every export" bash -c "$(declare -f control);
    control '$runtime' symbols | grep -qx '\\* Build-Depends-Package: libpc-side-mirevo-library-dev' &&
    diff <(control '$runtime' symbols | sed -n 's/^ \\([A-Za-z_0-9]*\\)@Base .*/\\1/p' | sort) \
         <(sort '$source/tests/exported-symbols.txt')"
check "the udev package reloads udev's rules; the library package has no maintainer script" bash -c "$(declare -f control);
    control '$udev' postinst | grep -q 'udevadm control --reload-rules' &&
    ! dpkg-deb --ctrl-tarfile '$runtime' | tar t | grep -qE 'inst\$|rm\$'"
check "the copyright file names where the source comes from" bash -c "
    dpkg-deb --fsys-tarfile '$runtime' | tar -xO ./usr/share/doc/libpc-side-mirevo-library0/copyright |
        grep -q '^Source: https://'"
check "the files' dates are the changelog's" bash -c "
    want=\$(date -u -d \"\$(dpkg-parsechangelog -l '$source/debian/changelog' -S Date)\" '+%Y-%m-%d %H:%M')
    for deb in ${debs[*]}; do dpkg-deb -c \"\$deb\" | awk '{print \$4\" \"\$5}' | grep -vqx \"\$want\" && exit 1; done; exit 0"

# Unpacked into a scratch root.
root=$work/root
for deb in "$packages"/*.deb; do dpkg -x "$deb" "$root"; done
library=$root$lib/libpc-side-mirevo-library.so.0
check "the packaged library and launcher are stripped" bash -c "
    file -L '$library' | grep -q ', stripped' && file '$root/usr/bin/mirevo-sim' | grep -q ', stripped'"
build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
check "the library's debug symbols are in its -dbgsym package" \
    test -s "$root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
# Debian's hardening: read-only relocations bound at load, the stack protector,
# fortified calls (the library prints with fprintf: __fprintf_chk).
for binary in "$library" "$root/usr/bin/mirevo-sim" "$root$lib/pc-side-mirevo-library/libmirevo-sim-clock.so"; do
    check "$(basename "$binary"): RELRO, BIND_NOW and the stack protector" bash -c "
        readelf -lW '$binary' | grep -q GNU_RELRO && readelf -dW '$binary' | grep -q BIND_NOW &&
        objdump -T '$binary' | grep -q __stack_chk_fail"
done
check "the library and the launcher call the fortified functions" bash -c "
    objdump -T '$library' | grep -q '__fprintf_chk' && objdump -T '$root/usr/bin/mirevo-sim' | grep -q '__[a-z]*printf_chk'"
check "the launcher is a PIE and names no folder of the build" bash -c "
    readelf -dW '$root/usr/bin/mirevo-sim' | grep -q 'Flags:.*PIE' && ! grep -qF '$source' '$root/usr/bin/mirevo-sim'"
check "the man page lists --pcap and --svg-colour" bash -c "
    zcat '$root/usr/share/man/man1/mirevo-sim.1.gz' | grep -q 'pcap' && zcat '$root/usr/share/man/man1/mirevo-sim.1.gz' | grep -q 'svg\\\\-colour'"
check "the reference documents getLinkErrorText" grep -rqs getLinkErrorText "$root/usr/share/doc/libpc-side-mirevo-library-doc/html"

drive() {  # drive NAME COMMAND...: robot 9 under the packaged mirevo-sim, --pcap into $work/NAME.pcap
    local name=$1; shift
    "$root/usr/bin/mirevo-sim" --robots 9 --pcap "$work/$name.pcap" -- "$@" >"$work/$name.out" 2>&1
    check "$name: drives robot 9 under the packaged mirevo-sim" test $? -eq 0
    check "$name: prints the robot's odometry" test "$(grep -c '^t .* heading ' "$work/$name.out")" -eq 2 ||
        cat "$work/$name.out"
}

# pkg-config from the scratch root (and the system's, for what the file
# requires): a file with absolute paths is read with the root as its sysroot.
export PKG_CONFIG_LIBDIR=$root$lib/pkgconfig:$lib/pkgconfig:/usr/share/pkgconfig PKG_CONFIG_PATH=
if [[ "$(pkg-config --variable=prefix pc-side-mirevo-library)" != "$root"* ]]; then
    export PKG_CONFIG_SYSROOT_DIR=$root
fi
check "pkg-config knows the version" test "$(pkg-config --modversion pc-side-mirevo-library)" = "$version"
# shellcheck disable=SC2046
cc "$root/usr/share/doc/libpc-side-mirevo-library-dev/examples/drive-robot.c" -o "$work/pkg-config-consumer" \
    $(pkg-config --cflags --libs pc-side-mirevo-library) -Wl,-rpath,"$root$lib"
check "pkg-config: the packaged example compiles and links" test $? -eq 0
check "pkg-config: it runs with the packaged library" bash -c "ldd '$work/pkg-config-consumer' | grep -qF '$library'"
drive pkg-config "$work/pkg-config-consumer" 9 0.4
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

cmake -S "$root/usr/share/doc/libpc-side-mirevo-library-dev/examples" -B "$work/cmake-consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_RPATH="$root$lib" >"$work/cmake-consumer.log" 2>&1 &&
    cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1
check "find_package: the packaged example configures and builds" test $? -eq 0 || cat "$work/cmake-consumer.log"
check "find_package: mirevo comes from the packages" \
    grep -qx "mirevo_DIR:PATH=$root$lib/cmake/mirevo" "$work/cmake-consumer/CMakeCache.txt"
drive find_package "$work/cmake-consumer/drive-robot" 9 0.4

# python3-mirevo, with the packaged library found on the library path as the
# ldconfig cache would give it.
cat >"$work/drive.py" <<'PY'
import time
import mirevo
print("module", mirevo.__file__)
print("library", mirevo.library._name)
with mirevo.Link([9]):
    mirevo.set_speeds(9, 30, 30)
    assert mirevo.wait_for_update(9, 2_000_000), "no answer from robot 9"
    for second in (0.2, 0.4):
        time.sleep(0.2)
        print(f"t {second:4.1f} s   x {mirevo.get_odom_xpos(9)}   y {mirevo.get_odom_ypos(9)}   heading {mirevo.get_odom_theta(9)}")
    print("link", mirevo.get_link_error_text())
PY
drive python3-mirevo env -u MIREVO_LIBRARY PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root$lib" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$work/drive.py"
check "python3-mirevo: the packaged module with the packaged library" bash -c "
    grep -qx 'module $root/usr/lib/python3/dist-packages/mirevo/__init__.py' '$work/python3-mirevo.out' &&
    grep -qx 'link no failure since the link last worked' '$work/python3-mirevo.out'"

# mirevo-trace-tools: the packaged tool and dissector read the trace of that run.
(cd "$work" && "$root/usr/bin/mirevo-trace-csv" "$work/pkg-config.pcap" --prefix "$work/trace") >"$work/trace.out" 2>&1
check "mirevo-trace-csv turns the run's trace into robot 9's CSV file" bash -c "
    test \"\$(head -n 1 '$work/trace-9.csv' | cut -d, -f1-2)\" = 'time,address' && test \$(wc -l < '$work/trace-9.csv') -gt 10" ||
    cat "$work/trace.out"

# The arm64 packages: the cross compiler links a program against them, qemu runs it.
arm64root=$work/arm64-root
for deb in "$arm64"/*.deb; do dpkg -x "$deb" "$arm64root"; done
cat >"$work/arm64-consumer.c" <<'C'
#include <stdio.h>
#include "mirevo.h"
int main(void) {
    printf("version %d: %s\n", (int)getLibraryVersion(), getLinkErrorText(MIREVO_LINK_BUSY));
    return getLibraryVersion() == MIREVO_VERSION ? 0 : 1;
}
C
aarch64-linux-gnu-gcc -I"$arm64root/usr/include" "$work/arm64-consumer.c" -o "$work/arm64-consumer" \
    -L"$arm64root/usr/lib/aarch64-linux-gnu" -lpc-side-mirevo-library
check "arm64: the cross compiler links a program against the -dev package" test $? -eq 0
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu LD_LIBRARY_PATH="$arm64root/usr/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu" \
    qemu-aarch64 "$work/arm64-consumer" >"$work/arm64.out" 2>&1
check "arm64: it runs under qemu with the packaged library" test $? -eq 0
check "arm64: and prints the library's text" grep -qx "version [0-9]*: another program holds the dongle" "$work/arm64.out" ||
    cat "$work/arm64.out"

# Reproducible: the source package built again in another folder gives the same .debs.
"$source/tools/debian-packages.sh" "$work/again" -j"$(nproc)" >"$work/again.log" 2>&1
check "the source package builds a second time, elsewhere" test $? -eq 0 || tail -20 "$work/again.log"
for deb in "$packages"/*.deb; do
    name=$(basename "$deb")
    cmp -s "$deb" "$work/again/$name"
    check "$name: the second build is identical" test $? -eq 0 ||
        diffoscope --text - "$deb" "$work/again/$name" 2>/dev/null | head -n 40
done

finish
