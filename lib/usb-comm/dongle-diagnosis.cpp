#include "usb-comm/dongle-diagnosis.h"

#include <libusb.h>

#include <cstdio>

#include "log/log-lines.h"
#include "mirevo.h"

namespace mirevo::usb {
namespace {

// The line after "Could not find/open device" that names why a present dongle did not open.
void explainOpenFailure(int code) {
    if (explainRefusedOpen(code)) return;
    if (code == LIBUSB_ERROR_BUSY || code == LIBUSB_ERROR_ACCESS) {
        logLine(MIREVO_LOG_INFO, stderr, "The dongle is present but busy: another program holds it; close that program");
        return;
    }
    logLine(MIREVO_LOG_INFO, stderr, "The dongle is present but could not be opened (libusb error %d)", code);
}

}  // namespace

void report(const Attempt& attempt, bool& absenceExplained) {
    switch (attempt.outcome) {
        case Outcome::NotFound:
            logLine(MIREVO_LOG_WARNING, stderr, "Could not find/open device");
            if (!absenceExplained) explainMissingDongle();
            absenceExplained = true;
            break;
        case Outcome::OpenFailed:
            logLine(MIREVO_LOG_WARNING, stderr, "Could not find/open device");
            explainOpenFailure(attempt.code);
            break;
        case Outcome::ClaimFailed:
            logLine(MIREVO_LOG_ERROR, stderr, "usb_claim_interface error %d", attempt.code);
            if (attempt.code == LIBUSB_ERROR_BUSY)
                logLine(MIREVO_LOG_INFO, stderr,
                        "The dongle is busy: another program holds its interface 0; close that program");
            break;
        case Outcome::None:
        case Outcome::Connected:
            break;
    }
}

std::int32_t linkErrorOf(const Attempt& attempt) {
    switch (attempt.outcome) {
        case Outcome::None:
        case Outcome::Connected: return MIREVO_LINK_OK;
        case Outcome::NotFound: return MIREVO_LINK_NO_DONGLE;
        case Outcome::OpenFailed:
        case Outcome::ClaimFailed: break;
    }
    if (attempt.code == LIBUSB_ERROR_BUSY) return MIREVO_LINK_BUSY;
    if (meansNoPermission(attempt.code)) return MIREVO_LINK_NO_PERMISSION;
    return MIREVO_LINK_TRANSFER_ERROR;
}

}  // namespace mirevo::usb
