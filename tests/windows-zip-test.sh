#!/usr/bin/env bash
# The Windows zip of `make package` as a Windows user gets it: what it holds,
# a DLL that is stripped and carries its version, and a program linked the
# way Visual Studio links one (clang for the MSVC target, lld-link, the zip's
# MSVC import library, which the zip's CMake package names for MSVC) that runs
# under wine with the zip's DLLs beside it; the licences of what the DLL
# carries, and the debug zip beside it whose files the binaries name.
# usage: windows-zip-test.sh ZIP SOURCE_DIR
set -u
zip=$1 source=$2
debug_zip=${zip%.zip}-debug.zip
. "$(dirname "$0")/check.sh"
workFolder windows-zip
version=$(libraryVersion "$source")
check "the zip is there" test -f "$zip" || exit 1
unzip -q "$zip" -d "$work/zip"
top=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d | head -n 1)
for file in bin/libpc-side-mirevo-library.dll bin/libusb-1.0.dll bin/obstacle-avoidance.exe bin/obstacle-avoidance-4.exe \
            include/mirevo.h include/mirevo-transport.h lib/libpc-side-mirevo-library.dll.a \
            lib/libpc-side-mirevo-library.def lib/libpc-side-mirevo-library.lib README.md LICENSE \
            licenses/libusb-1.0/COPYING licenses/libusb-1.0/SOURCE.txt licenses/winpthreads/COPYRIGHT \
            licenses/winpthreads/README.txt; do
    check "holds $file" test -s "$top/$file"
done
check "the libusb note names Debian's source package" grep -q "package libusb-1.0, version" "$top/licenses/libusb-1.0/SOURCE.txt"
dll=$top/bin/libpc-side-mirevo-library.dll
check "the DLLs carry no debug data" bash -c "! x86_64-w64-mingw32-objdump -h '$dll' '$top/bin/libusb-1.0.dll' | grep -q '\\.debug_'"
# FileVersion and ProductVersion strings of the version resource are UTF-16.
check "the DLL's version resource gives $version" python3 -c "
import sys
data = open('$dll', 'rb').read()
for key in ('FileVersion', 'ProductVersion'):
    needle = key.encode('utf-16-le')
    at = data.find(needle)
    assert at >= 0, key
    assert '$version'.encode('utf-16-le') in data[at:at + 80], key
"
check "the .def names every exported function" bash -c "
    diff <(sed -n 's/^ *\\([A-Za-z_0-9]*\\) @.*/\\1/p' '$top/lib/libpc-side-mirevo-library.def' | sort) \
         <(sort '$source/tests/exported-symbols.txt')"

check "the winpthreads notice: its paragraphs and the package it comes from" bash -c "
    grep -q '^Files: mingw-w64-libraries/winpthreads/\\*' '$top/licenses/winpthreads/COPYRIGHT' &&
    grep -q 'mingw-w64 ' '$top/licenses/winpthreads/README.txt'"
check "the DLL's LegalCopyright is a copyright line" python3 -c "
data = open('$dll', 'rb').read()
at = data.find('LegalCopyright'.encode('utf-16-le'))
assert at >= 0
assert 'Copyright (C) 2026'.encode('utf-16-le') in data[at:at + 120]
"

# The debug zip: a .debug file for each binary, named by the binary's link.
check "the debug zip is there" test -f "$debug_zip" || exit 1
unzip -q "$debug_zip" -d "$work/debug"
for binary in libpc-side-mirevo-library.dll obstacle-avoidance.exe obstacle-avoidance-4.exe; do
    check "$binary: its debug data in the debug zip, which it names" bash -c "
        x86_64-w64-mingw32-objdump -h '$work/debug/bin/$binary.debug' | grep -q '\\.debug_info' &&
        x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink='$work/$binary.link' '$top/bin/$binary' &&
        grep -qaF '$binary.debug' '$work/$binary.link'"
done

# The zip's CMake package: a GNU consumer links the .dll.a, an MSVC one the .lib.
mkdir -p "$work/cmake-probe"
cat >"$work/cmake-probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
set(MSVC ${PROBE_MSVC})
find_package(mirevo CONFIG REQUIRED NO_DEFAULT_PATH PATHS ${PROBE_ZIP})
get_target_property(implib mirevo::mirevo IMPORTED_IMPLIB_RELEASE)
message(STATUS "import library: ${implib}")
CMAKE
for compiler in MSVC:1:libpc-side-mirevo-library.lib GNU:0:libpc-side-mirevo-library.dll.a; do
    IFS=: read -r name msvc implib <<<"$compiler"
    cmake -S "$work/cmake-probe" -B "$work/cmake-probe/$name" -DPROBE_MSVC="$msvc" -DPROBE_ZIP="$top" \
        >"$work/cmake-probe-$name.log" 2>&1
    check "CMake package, $name consumer: the import library is $implib" \
        grep -q "import library: $top/lib/$implib\$" "$work/cmake-probe-$name.log" || cat "$work/cmake-probe-$name.log"
done

clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-stack-protector -O1 -I"$top/include" \
    -c "$source/tests/msvc-consumer.c" -o "$work/consumer.obj" &&
    lld-link /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib /out:"$work/consumer.exe" \
        "$work/consumer.obj" "$top/lib/libpc-side-mirevo-library.lib"
check "clang and lld-link link a program against the MSVC import library" test $? -eq 0
check "the program imports from libpc-side-mirevo-library.dll" \
    bash -c "x86_64-w64-mingw32-objdump -p '$work/consumer.exe' | grep -q 'DLL Name: libpc-side-mirevo-library.dll'"
cp "$top"/bin/*.dll "$work/"
export WINEPREFIX=$work/wine-prefix
"$source/cmake/wine-run.sh" "$WINEPREFIX" "$work/consumer.exe"
status=$?
check "it runs under wine with the zip's DLLs beside it and every check holds" test "$status" -eq 0
"${MIREVO_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null  # before the prefix goes

finish
