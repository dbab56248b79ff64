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

for package in libgtest-dev libbenchmark-dev doxygen tshark python3-pytest dbus-daemon; do
    check "make demo does not install $package" bash -c "! grep -qx '$package' '$work/demo.packages'"
done

run native deps
check "plain make installs all that make demo does" \
    bash -c "comm -23 '$work/demo.packages' '$work/native.packages' | grep -q . && exit 1 || exit 0"
for package in libgtest-dev libgmock-dev libbenchmark-dev; do
    check "plain make adds $package" grep -qx "$package" "$work/native.packages"
done
for package in doxygen tshark abigail-tools python3-pytest dbus-daemon python3-dbus python3-gi python3-pandas; do
    check "plain make leaves $package to make test" bash -c "! grep -qx '$package' '$work/native.packages'"
done

run tests deps-test
for package in libgtest-dev doxygen tshark abigail-tools python3-pytest dbus-daemon python3-dbus python3-gi python3-pandas; do
    check "make test's stages install $package" grep -qx "$package" "$work/tests.packages"
done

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

# make test runs every stage whatever the ones before gave, and ends with a
# summary of each: here with stand-ins for cmake and ctest (a configure that
# fails in one build, a test that fails in another), in a copy of the Makefile.
mkdir "$work/stages"
cp "$source/Makefile" "$work/stages/"
cat >"$work/bin/cmake" <<'SH'
#!/bin/sh
[ "$1 $2" = "--preset asan" ] && { echo "configure fails" >&2; exit 1; }
exit 0
SH
cat >"$work/bin/ctest" <<'SH'
#!/bin/sh
echo "ctest $*" >>ran
if [ "$2" = tsan ]; then
    mkdir -p build/tsan/Testing/Temporary
    printf '12:Link.Starts\n40:view-test\n' >build/tsan/Testing/Temporary/LastTestsFailed.log
    exit 8
fi
exit 0
SH
chmod +x "$work/bin/cmake" "$work/bin/ctest"
mkdir -p "$work/stages/build/default/Testing/Temporary"
echo "3:FailedLastTime" >"$work/stages/build/default/Testing/Temporary/LastTestsFailed.log"
(cd "$work/stages" && PATH=$work/bin:$PATH make -s test TEST_STAGES="test-default test-asan test-tsan test-mingw" \
    >"$work/stages.out" 2>&1)
check "make test fails when a stage failed" test $? -ne 0
check "... after running the stages behind the failed one" \
    bash -c "grep -q 'preset mingw' '$work/stages/ran' && grep -q 'preset tsan' '$work/stages/ran'"
summary=$(sed -n '/^make test:$/,$p' "$work/stages.out")
check "... and ends with a summary" test -n "$summary"
while IFS='|' read -r stage shown; do
    check "the summary says $stage $shown" grep -Eq "^  $stage +$shown" <<<"$summary"
done <<'CASES'
test-default|passed +[0-9]+ s$
test-asan|FAILED +[0-9]+ s$
test-tsan|FAILED +[0-9]+ s: Link.Starts view-test$
test-mingw|passed
CASES
check "the summary is kept for .ci/run" cmp -s <(sed -n 's/^  //p' <<<"$summary") "$work/stages/build/test-summary.txt"

finish
