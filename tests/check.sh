# Sourced by shell tests: check NAME CONDITION... runs CONDITION, prints
# "ok: NAME" or "FAILED: NAME" and counts the checks and the failures;
# waitFor CONDITION... waits for a condition (a command) to hold, up to
# $waitSeconds (20 s unless the test sets another); finish prints the count
# and exits with the tests' status; libraryVersion SOURCE_DIR prints the
# version that the library's header declares.
failures=0
total=0
waitSeconds=20
check() {
    local name=$1; shift
    total=$((total + 1))
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); return 1; fi
}
waitFor() {
    local i
    for i in $(seq $((waitSeconds * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}
finish() {
    echo "$((total - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
    exit
}
libraryVersion() {
    sed -n 's/^#define MIREVO_VERSION_STRING "\(.*\)"$/\1/p' "$1/lib/include/mirevo.h"
}
