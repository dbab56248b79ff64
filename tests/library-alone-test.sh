#!/usr/bin/env bash
# A packager's build of the library alone: with the simulator, the tests and
# the benchmarks off, the project configures, builds and installs where libusb
# is the only package in view, and so does a project that adds it with
# add_subdirectory (where all three, and the demos, are off unless asked). Each of the three,
# turned on in that view, fails: the view really hides what it needs.
# usage: library-alone-test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -u
source=$1 cc=$2 cxx=$3
. "$(dirname "$0")/check.sh"
workFolder library-alone  # KEEP=1 keeps it
echo "work: $work"

# The view: libusb's header folder, library and pkg-config file, nothing else.
# CMake looks for packages, libraries and headers only inside it; programs
# (pkg-config, the compilers) come from the machine.
view=$work/view
usb_libdir=$(pkg-config --variable=libdir libusb-1.0)
usb_includedir=$(pkg-config --variable=includedir libusb-1.0)
usb_pc=$(pkg-config --variable=pcfiledir libusb-1.0)/libusb-1.0.pc
mkdir -p "$view$usb_libdir/pkgconfig" "$view$usb_includedir"
ln -s "$usb_includedir/libusb-1.0" "$view$usb_includedir/libusb-1.0"
for so in "$usb_libdir"/libusb-1.0.so*; do ln -s "$so" "$view$usb_libdir/"; done
ln -s "$usb_pc" "$view$usb_libdir/pkgconfig/libusb-1.0.pc"
export PKG_CONFIG_LIBDIR=$view$usb_libdir/pkgconfig PKG_CONFIG_PATH=
view_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
              -DCMAKE_FIND_ROOT_PATH="$view" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
              -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
              -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER)
all_off=(-DMIREVO_BUILD_SIM=OFF -DMIREVO_BUILD_TESTS=OFF -DMIREVO_BUILD_BENCH=OFF)

# 1. The top-level project with all three off: configure, build, install.
build=$work/build
cmake -S "$source" -B "$build" "${view_options[@]}" "${all_off[@]}" >"$work/configure.log" 2>&1
check "configures with libusb alone in view" test $? -eq 0 || cat "$work/configure.log"
cmake --build "$build" >"$work/build.log" 2>&1
check "builds" test $? -eq 0 || tail -n 40 "$work/build.log"
check "the library is built" test -f "$build/lib/libpc-side-mirevo-library.so"
check "no simulator is built" test ! -e "$build/sim/mirevo-sim"
check "no test is built" test ! -e "$build/tests"
check "no benchmark is built" test ! -e "$build/bench"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1
check "installs" test $? -eq 0 || cat "$work/install.log"
check "the installed tree holds the library and no simulator" \
    test -f "$work/prefix/lib/libpc-side-mirevo-library.so.0" -a ! -e "$work/prefix/bin/mirevo-sim"
check "pkg-config gives the installed library's flags with libusb's .pc out of view" \
    env PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs pc-side-mirevo-library

# 2. A project that adds this one as a subfolder, options left as they come.
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C CXX)
add_subdirectory("$source" mirevo)
add_executable(my-program "$source/examples/drive-robot.c")
target_link_libraries(my-program PRIVATE mirevo::mirevo)
foreach(option MIREVO_BUILD_SIM MIREVO_BUILD_TESTS MIREVO_BUILD_BENCH MIREVO_BUILD_DEMOS)
  message(STATUS "\${option}=\${\${option}}")
endforeach()
CMAKE
cmake -S "$work/consumer" -B "$work/consumer-build" "${view_options[@]}" >"$work/consumer.log" 2>&1
check "a parent project configures it as a subfolder with libusb alone in view" test $? -eq 0 ||
    cat "$work/consumer.log"
check "in a parent project the simulator, tests, benchmarks and demos are off" \
    test "$(grep -c -- '-- MIREVO_BUILD_[A-Z]*=OFF$' "$work/consumer.log")" -eq 4
cmake --build "$work/consumer-build" >>"$work/consumer.log" 2>&1
check "the parent project builds its program against mirevo::mirevo" \
    test $? -eq 0 -a -x "$work/consumer-build/my-program" || tail -n 40 "$work/consumer.log"
check "in a parent project no demo is built" test ! -e "$work/consumer-build/mirevo/demos"

# 3. Each part, turned on alone, needs more than the view has.
missing_for() {
    case $1 in
        MIREVO_BUILD_SIM) echo "umockdev-1.0|\"(box2d|nlohmann_json|CLI11)\"";;
        MIREVO_BUILD_TESTS) echo "Could NOT find GTest";;
        MIREVO_BUILD_BENCH) echo "package configuration file provided by \"benchmark\"";;
    esac
}
for option in MIREVO_BUILD_SIM MIREVO_BUILD_TESTS MIREVO_BUILD_BENCH; do
    cmake -S "$source" -B "$work/with-$option" "${view_options[@]}" "${all_off[@]}" -D$option=ON \
        >"$work/with-$option.log" 2>&1
    check "$option=ON does not configure in the view" test $? -ne 0
    # ... for want of its own packages, not for some other fault.
    check "$option=ON stops at a missing package" grep -qE "$(missing_for $option)" "$work/with-$option.log"
done

finish
