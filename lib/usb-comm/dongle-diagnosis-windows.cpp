// Windows: libusb opens a device only through WinUSB; one bound to another
// driver (or none) cannot be opened. The simulator does not run here.
#include <libusb.h>

#include <cstdio>

#include "log/log-lines.h"
#include "mirevo.h"
#include "usb-comm/dongle-diagnosis.h"

namespace mirevo::usb {

// The simulator exists on Linux only.
void explainMissingDongle() {
    logLine(MIREVO_LOG_INFO, stderr,
            "No dongle is plugged in: plug it in, with the WinUSB driver bound to it "
            "(for example with Zadig)");
}

bool explainRefusedOpen(int code) {
    if (code != LIBUSB_ERROR_NOT_SUPPORTED) return false;
    logLine(MIREVO_LOG_INFO, stderr,
            "The dongle is present but has no WinUSB driver: install WinUSB for it "
            "(for example with Zadig), then plug it in again");
    return true;
}

// No WinUSB driver is the system's refusal; so is being denied access.
bool meansNoPermission(int code) { return code == LIBUSB_ERROR_NOT_SUPPORTED || code == LIBUSB_ERROR_ACCESS; }

}  // namespace mirevo::usb
