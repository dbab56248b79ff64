#!/usr/bin/env bash
# What the Makefile asks of the machine, on a machine that has none of its
# packages: dpkg, apt-get and sudo are stand-ins that answer "not installed"
# and write down what they are asked. `make demo` installs the native build's
# packages alone and leaves dpkg's architectures as they are; the Windows stage
# adds its toolchain; only the ARM64 stage adds the arm64 architecture, before
# its arm64 packages.
# usage: front-door-test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/check.sh"
workFolder front-door
mkdir "$work/bin"
log=$work/asked
for tool in dpkg dpkg-query apt-get sudo; do
    cat >"$work/bin/$tool" <<SH
#!/bin/sh
echo "$tool \$*" >>"$log"
case "$tool \$1" in
    "dpkg --print-architecture") echo amd64;;
    "sudo "*) exec "\$@";;
esac
case "$tool" in dpkg-query) exit 1;; esac
exit 0
SH
    chmod +x "$work/bin/$tool"
done

# run NAME TARGET...: what make TARGET asks for, in $work/NAME.
run() {
    local name=$1; shift
    : >"$log"
    PATH=$work/bin:$PATH make -s -C "$source" "$@" >"$work/$name.out" 2>&1
    cp "$log" "$work/$name"
    # The packages of its apt-get install lines, one a line.
    grep '^apt-get install' "$work/$name" | tr ' ' '\n' | grep -v -e '^-' -e '^apt-get$' -e '^install$' |
        sort >"$work/$name.packages"
}

# A demo that does not exist stops after the packages, before any build.
run demo demo DEMO=no-such-demo
check "make demo says there is no such demo" grep -q "no demo called no-such-demo" "$work/demo.out"
for package in cmake libusb-1.0-0-dev umockdev libbox2d-dev; do
    check "make demo installs $package" grep -qx "$package" "$work/demo.packages"
done
check "make demo installs no cross toolchain" bash -c "! grep -qE 'mingw|wine|aarch64|qemu|:arm64' '$work/demo.packages'"
check "make demo leaves the package architectures alone" bash -c "! grep -q -- '--add-architecture' '$work/demo'"

run native deps
check "plain make's packages are make demo's" cmp -s "$work/native.packages" "$work/demo.packages"

run mingw deps-mingw
for package in g++-mingw-w64-x86-64-posix wine64; do
    check "the Windows stage installs $package" grep -qx "$package" "$work/mingw.packages"
done
check "the Windows stage leaves the package architectures alone" bash -c "! grep -q -- '--add-architecture' '$work/mingw'"

run aarch64 deps-aarch64
check "the ARM64 stage adds the arm64 architecture" grep -qx "dpkg --add-architecture arm64" "$work/aarch64"
check "... before it installs arm64 libusb" \
    bash -c "sed -n '/--add-architecture arm64/,\$p' '$work/aarch64' | grep '^apt-get install' | grep -q 'libusb-1.0-0-dev:arm64'"
check "the ARM64 stage installs no Windows toolchain" bash -c "! grep -qE 'mingw|wine' '$work/aarch64.packages'"

finish
