// What the user reads when the dongle cannot be opened, and the cause that
// getLinkError gives for it. The texts common to all platforms are in
// dongle-diagnosis.cpp; each platform's own reasons in a file of its own.
#pragma once

#include <cstdint>

#include "usb-comm/transport-state.h"

namespace mirevo::usb {

// Writes the lines for an attempt's outcome; the hint for a missing dongle only
// once until `absenceExplained` is cleared.
void report(const Attempt& attempt, bool& absenceExplained);
// MIREVO_LINK_* for an attempt's outcome.
std::int32_t linkErrorOf(const Attempt& attempt);

// Per platform: the line after "Could not find/open device" when no dongle is
// plugged in, with what this platform offers instead.
void explainMissingDongle();
// Per platform: the line after "Could not find/open device" for libusb's error
// `code` when the platform knows what it means; false when it does not.
bool explainRefusedOpen(int code);
// Per platform: whether libusb's error `code` from opening the dongle means that
// this user or system may not use it (MIREVO_LINK_NO_PERMISSION).
bool meansNoPermission(int code);

}  // namespace mirevo::usb
