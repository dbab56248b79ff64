# Sourced by shell tests: check NAME CONDITION... runs CONDITION, prints
# "ok: NAME" or "FAILED: NAME" and counts the checks and the failures;
# waitFor CONDITION... waits for a condition (a command) to hold, up to
# $waitSeconds (20 s unless the test sets another); finish prints the count
# and exits with the tests' status; libraryVersion SOURCE_DIR prints the
# version that the library's header declares; workFolder NAME and atExit
# COMMAND (below) give a test its folder and its cleaning up.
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
# atExit COMMAND: runs COMMAND (a string, as trap takes it) when the test
# exits, before the ones given earlier, so that what was set up last (a
# process writing into the work folder) goes first.
exitCommands=
atExit() {
    exitCommands="$1${exitCommands:+; $exitCommands}"
    trap "$exitCommands" EXIT
}
# workFolder NAME: $work, a fresh folder that is removed at exit (unless KEEP
# is set then: a test may set it on the way out to keep what shows a
# failure), and TMPDIR pointed into it, so that nothing the test runs leaves
# anything behind and the test sees the launcher's testbed folders. Under a
# $TMPDIR too long for the testbed's sockets (45 characters) the temporary
# folder goes to /tmp, as the launcher's would.
workFolder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/mirevo-$1-test.XXXXXX") || { echo "FAILED: no work folder"; exit 1; }
    atExit 'if [ -n "${KEEP:-}" ]; then echo "the work folder stays: $work"; else rm -rf "$work"; fi'
    workTmp=$work/tmp
    if [ "${#workTmp}" -le 45 ]; then
        mkdir "$workTmp"
    else
        workTmp=$(mktemp -d "/tmp/mirevo-$1-test.XXXXXX") || { echo "FAILED: no temporary folder"; exit 1; }
        atExit 'rm -rf "$workTmp"'
    fi
    export TMPDIR="$workTmp"
}
