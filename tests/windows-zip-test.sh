#!/usr/bin/env bash
# The Windows zip of `make package` as a Windows user gets it: what it holds,
# a DLL that is stripped and carries its version, and a program linked the
# way Visual Studio links one (clang for the MSVC target, lld-link, the zip's
# MSVC import library) that runs under wine with the zip's DLLs beside it.
# usage: windows-zip-test.sh ZIP SOURCE_DIR
set -u
zip=$1 source=$2
. "$(dirname "$0")/check.sh"
workFolder windows-zip
version=$(libraryVersion "$source")
check "the zip is there" test -f "$zip" || exit 1
unzip -q "$zip" -d "$work/zip"
top=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d | head -n 1)
for file in bin/libpc-side-mirevo-library.dll bin/libusb-1.0.dll bin/obstacle-avoidance.exe bin/obstacle-avoidance-4.exe \
            include/mirevo.h include/mirevo-transport.h lib/libpc-side-mirevo-library.dll.a \
            lib/libpc-side-mirevo-library.def lib/libpc-side-mirevo-library.lib README.md LICENSE \
            licenses/libusb-1.0/COPYING licenses/libusb-1.0/SOURCE.txt; do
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
