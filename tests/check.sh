# Sourced by shell tests: check NAME CONDITION... runs CONDITION, prints
# "ok: NAME" or "FAILED: NAME" and counts the failures; finish prints the count
# and exits with the tests' status.
failures=0
check() {
    local name=$1; shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); return 1; fi
}
finish() {
    echo "$failures failed"
    [ "$failures" -eq 0 ]
    exit
}
