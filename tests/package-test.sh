#!/usr/bin/env bash
# The Debian packages of `make package` as a user gets them: what each holds,
# lintian's verdict, and, unpacked into a scratch root (dpkg -x), programs
# built against them through pkg-config and find_package that drive a robot
# under the packaged mirevo-sim.
# usage: package-test.sh PACKAGE_FOLDER SOURCE_DIR
set -u
packages=$1 source=$2
. "$(dirname "$0")/check.sh"
workFolder package
version=$(libraryVersion "$source")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=$packages/libpc-side-mirevo-library0_${version}_$arch.deb
dev=$packages/libpc-side-mirevo-library-dev_${version}_$arch.deb
sim=$packages/mirevo-sim_${version}_$arch.deb
for deb in "$runtime" "$dev" "$sim"; do
    check "$(basename "$deb") is there" test -f "$deb" || exit 1
done

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
holds() { contents "$1" | grep -qx "$2"; }
lib=/usr/lib/$multiarch
check "runtime: the library under its SONAME" holds "$runtime" "$lib/libpc-side-mirevo-library.so.0"
check "runtime: the udev rule" holds "$runtime" /usr/lib/udev/rules.d/70-mirevo-dongle.rules
check "runtime: no header, no development link" bash -c "! dpkg-deb -c '$runtime' | grep -qE 'include/|\\.so\$'"
check "dev: the headers" bash -c "$(declare -f contents holds); holds '$dev' /usr/include/mirevo.h && holds '$dev' /usr/include/mirevo-transport.h"
check "dev: the development link, pkg-config file and CMake package" bash -c "$(declare -f contents holds);
    holds '$dev' $lib/libpc-side-mirevo-library.so && holds '$dev' $lib/pkgconfig/pc-side-mirevo-library.pc &&
    holds '$dev' $lib/cmake/mirevo/mirevo-config.cmake"
check "dev: depends on exactly this runtime" \
    test "$(dpkg-deb -f "$dev" Depends)" = "libpc-side-mirevo-library0 (= $version)"
check "runtime: libusb among its computed dependencies" bash -c "dpkg-deb -f '$runtime' Depends | grep -q 'libusb-1.0-0 (>='"
check "sim: the launcher, its man page, worlds and their README" bash -c "$(declare -f contents holds);
    holds '$sim' /usr/bin/mirevo-sim && holds '$sim' /usr/share/man/man1/mirevo-sim.1.gz &&
    holds '$sim' /usr/share/pc-side-mirevo-library/worlds/default.json &&
    holds '$sim' /usr/share/pc-side-mirevo-library/worlds/README.md"
check "sim: depends on the umockdev preload and what dpkg-shlibdeps found" \
    bash -c "dpkg-deb -f '$sim' Depends | grep -q '^umockdev, .*libbox2d'"
check "maintainer scripts only in the runtime package" bash -c "
    dpkg-deb --ctrl-tarfile '$runtime' | tar t | grep -qx './postinst' &&
    dpkg-deb --ctrl-tarfile '$runtime' | tar t | grep -qx './triggers' &&
    ! dpkg-deb --ctrl-tarfile '$dev' | tar t | grep -qE 'inst|rm\$' &&
    ! dpkg-deb --ctrl-tarfile '$sim' | tar t | grep -qE 'inst|rm\$'"
for name in libpc-side-mirevo-library0 libpc-side-mirevo-library-dev mirevo-sim; do
    check "$name: copyright and changelog" bash -c "$(declare -f contents holds);
        deb=\$(ls '$packages'/${name}_*.deb); holds \"\$deb\" /usr/share/doc/$name/copyright &&
        holds \"\$deb\" /usr/share/doc/$name/changelog.gz"
done

# Unpacked into a scratch root.
root=$work/root
for deb in "$packages"/*.deb "$packages"/*.ddeb; do dpkg -x "$deb" "$root"; done
library=$root$lib/libpc-side-mirevo-library.so.0
check "the packaged library and launcher are stripped" bash -c "
    file -L '$library' | grep -q ', stripped' && file '$root/usr/bin/mirevo-sim' | grep -q ', stripped'"
build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
check "the library's debug symbols are in its -dbgsym package" \
    test -s "$root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"

lintian --fail-on error,warning "$packages"/*.deb "$packages"/*.ddeb >"$work/lintian.log" 2>&1
check "lintian finds no error and no warning" test $? -eq 0 || cat "$work/lintian.log"

drive() {  # drive NAME PROGRAM
    local name=$1 program=$2
    check "$name: runs with the packaged library" bash -c "ldd '$program' | grep -qF '$library'"
    "$root/usr/bin/mirevo-sim" --robots 9 -- "$program" 9 0.4 >"$work/$name.out" 2>&1
    check "$name: drives robot 9 under the packaged mirevo-sim" test $? -eq 0
    check "$name: prints the robot's odometry" test "$(grep -c '^t .* heading ' "$work/$name.out")" -eq 2
    grep -q "^t " "$work/$name.out" || cat "$work/$name.out"
}

# pkg-config from the scratch root (and the system's, for what the file
# requires): a file with absolute paths is read with the root as its sysroot,
# a relocatable one as it stands.
export PKG_CONFIG_LIBDIR=$root$lib/pkgconfig:$lib/pkgconfig:/usr/share/pkgconfig PKG_CONFIG_PATH=
if [[ "$(pkg-config --variable=prefix pc-side-mirevo-library)" != "$root"* ]]; then
    export PKG_CONFIG_SYSROOT_DIR=$root
fi
check "pkg-config knows the version" test "$(pkg-config --modversion pc-side-mirevo-library)" = "$version"
# shellcheck disable=SC2046
cc "$source/examples/drive-robot.c" -o "$work/pkg-config-consumer" \
    $(pkg-config --cflags --libs pc-side-mirevo-library) -Wl,-rpath,"$root$lib"
check "pkg-config: a consumer compiles and links" test $? -eq 0
drive pkg-config "$work/pkg-config-consumer"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

cmake -S "$source/examples" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_BUILD_RPATH="$root$lib" >"$work/cmake-consumer.log" 2>&1 &&
    cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1
check "find_package: a consumer configures and builds" test $? -eq 0 || cat "$work/cmake-consumer.log"
check "find_package: mirevo comes from the packages" \
    grep -qx "mirevo_DIR:PATH=$root$lib/cmake/mirevo" "$work/cmake-consumer/CMakeCache.txt"
drive find_package "$work/cmake-consumer/drive-robot"

finish
