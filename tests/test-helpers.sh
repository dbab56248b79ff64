# Shared by the shell tests: `source "$(dirname "$0")/test-helpers.sh"`.
# check NAME CONDITION... runs one named check; waitFor CONDITION... waits for
# a condition (a command) to hold, up to $waitSeconds (20 s unless the test
# sets it); finish prints the closing count and gives the test's status.
failures=0
total=0
waitSeconds=20
check() {  # check NAME CONDITION...
    local name=$1; shift
    total=$((total + 1))
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
waitFor() {
    local i
    for i in $(seq $((waitSeconds * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}
finish() {
    echo "$((total - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
