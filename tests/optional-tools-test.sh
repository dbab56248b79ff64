#!/usr/bin/env bash
# A machine without the tools that only tests use configures the build all the
# same, and each test that needs a missing tool is skipped, saying which; one
# set up by `make demo` alone (no GoogleTest, no Google Benchmark either) still
# configures the library, the simulator and the demos. The tools are hidden in
# a mount namespace of the test's own, where an empty file or folder covers each.
# usage: optional-tools-test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/check.sh"
workFolder optional-tools
if ! unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "skipped: this machine allows no mount namespace to hide the tools in"
    exit 77
fi

python=/usr/bin/python3
testTools=()
for tool in tshark doxygen abidw abidiff dbus-daemon tmux parallel; do
    path=$(command -v "$tool") && testTools+=("$(readlink -f "$path")")
done
for module in pytest dbus gi ensurepip pandas; do
    folder=$("$python" -c "import os, $module; print(os.path.dirname($module.__file__))" 2>/dev/null) &&
        testTools+=("$folder")
done
buildTools=()
for folder in /usr/lib/*/cmake/GTest /usr/lib/*/cmake/benchmark /usr/include/gtest /usr/include/benchmark; do
    [ -d "$folder" ] && buildTools+=("$folder")
done
# A Python module's folder is covered by one that refuses to be imported (an
# empty one would import, as a namespace package).
mkdir "$work/no-module"
echo 'raise ImportError("hidden by the test")' >"$work/no-module/__init__.py"

# configure NAME PATHS...: configures a build in $work/NAME with PATHS hidden.
configure() {
    local name=$1; shift
    local hide="" path
    for path in "$@"; do
        case $path in
            */dist-packages/*|*/python3*/*) hide+="mount --bind '$work/no-module' '$path' && " ;;
            *) if [ -d "$path" ]; then hide+="mount -t tmpfs none '$path' && "; else hide+="mount --bind /dev/null '$path' && "; fi ;;
        esac
    done
    unshare --user --map-root-user --mount sh -c "$hide"'exec "$@"' hide \
        cmake -S "$source" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/$name.out" 2>&1
}

configure without-test-tools "${testTools[@]}"
check "without the test tools the build configures" test $? -eq 0 || tail -20 "$work/without-test-tools.out"
ctest --test-dir "$work/without-test-tools" >"$work/skipped.out" 2>&1 \
    -R '^(header-reference|abi-unchanged|abi-guard-sees-constants|usbmon-capture-test|trace-tshark-test|realtime-kit-test|view-test|sweep-test|python-module|python-package|example-python)$'
# name | what its output names
while IFS='|' read -r name tool; do
    check "$name is skipped" grep -Eq "$name .*Skipped" "$work/skipped.out"
    ctest --test-dir "$work/without-test-tools" -V -R "^$name\$" 2>&1 | grep -q "skipped: $tool" 
    check "... and says it needs $tool" test "${PIPESTATUS[1]}" -eq 0
done <<'CASES'
header-reference|doxygen
abi-unchanged|abigail-tools
abi-guard-sees-constants|abigail-tools
usbmon-capture-test|tshark
trace-tshark-test|tshark
realtime-kit-test|dbus-daemon
view-test|tmux
sweep-test|GNU parallel
python-module|python3 with pytest
python-package|python3
example-python|python3 with pytest
CASES

configure demo-only "${testTools[@]}" "${buildTools[@]}"
check "with what make demo installs alone the build configures" test $? -eq 0 || tail -20 "$work/demo-only.out"
check "... without its tests, and says so" grep -q "GoogleTest not found" "$work/demo-only.out"
check "... and without the API benchmark" grep -q "Google Benchmark not found" "$work/demo-only.out"
targets=$(ninja -C "$work/demo-only" -t targets all 2>/dev/null)
for target in pc-side-mirevo-library mirevo-sim obstacle-avoidance; do
    check "... and with $target to build" grep -q "^$target:" <<<"$targets"
done
finish
