#!/usr/bin/env bash
# The dongle's udev rule: checked by udevadm where it can verify rule files,
# and in any case field by field.
# usage: udev-rule-test.sh RULES_FILE
set -u
rules=$1
. "$(dirname "$0")/check.sh"

if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    check "udevadm verify accepts the file" udevadm verify --no-summary "$rules"
else
    echo "note: no udevadm with 'verify' here; checking the fields only"
fi

# The rule lines, without comments and blank lines.
mapfile -t lines < <(grep -v '^[[:space:]]*#' "$rules" | grep -v '^[[:space:]]*$')
check "exactly one active rule" test "${#lines[@]}" -eq 1
rule=${lines[0]:-}
has() { [[ ", $rule," == *", $1,"* ]]; }
check "matches USB devices" has 'SUBSYSTEM=="usb"'
check "matches the vendor id 1915" has 'ATTR{idVendor}=="1915"'
check "matches the product id 0101" has 'ATTR{idProduct}=="0101"'
check "tags the device for the logged-in user" has 'TAG+="uaccess"'
field='[A-Z]+(\{[A-Za-z_]+\})?(==|\+=|=)"[^"]*"'
well_formed() { [[ "$rule" =~ ^$field(, $field)*$ ]]; }
check "every field is KEY==\"value\", KEY+=\"value\" or KEY=\"value\", comma separated" well_formed
check "the group form is given in a comment" \
    grep -qE '^# SUBSYSTEM=="usb".*ATTR\{idVendor\}=="1915".*ATTR\{idProduct\}=="0101".*GROUP="plugdev"' "$rules"
check "the file name sorts before 73-seat-late.rules, where uaccess is applied" \
    test "$(basename "$rules")" \< "73"

finish
