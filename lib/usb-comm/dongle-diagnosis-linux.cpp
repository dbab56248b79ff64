// Linux (and any platform without WinUSB): the simulator stands in for a
// missing dongle, and a dongle that this user may not open wants the udev rule.
#include <libusb.h>

#include <cstdio>

#include "log/log-lines.h"
#include "mirevo.h"
#include "usb-comm/dongle-diagnosis.h"

namespace mirevo::usb {

void explainMissingDongle() {
    logLine(MIREVO_LOG_INFO, stderr,
            "No dongle is plugged in: plug it in, or run this program under the simulator "
            "(mirevo-sim -- PROGRAM) to drive simulated robots");
}

bool explainRefusedOpen(int code) {
    if (code != LIBUSB_ERROR_ACCESS) return false;
    logLine(MIREVO_LOG_INFO, stderr,
            "The dongle is present but this user may not open it: install the udev rule "
            "70-mirevo-dongle.rules in /etc/udev/rules.d (or lib/udev/rules.d), run "
            "'sudo udevadm control --reload-rules && sudo udevadm trigger', "
            "then plug the dongle in again");
    return true;
}

bool meansNoPermission(int code) { return code == LIBUSB_ERROR_ACCESS; }

}  // namespace mirevo::usb
