// The link errors as text, for the library's own lines and for callers
// (as libusb_strerror is for libusb's codes).
#include "mirevo.h"

extern "C" {

const char *getLinkErrorText(int32_t error) {
    switch (error) {
        case MIREVO_LINK_OK: return "no failure since the link last worked";
        case MIREVO_LINK_NO_DONGLE: return "no dongle on the USB bus";
        case MIREVO_LINK_NO_PERMISSION: return "the dongle is there but this user may not open it";
        case MIREVO_LINK_BUSY: return "another program holds the dongle";
        case MIREVO_LINK_TRANSFER_ERROR: return "a transfer or another USB call failed";
        default: return "unknown link error";
    }
}

}  // extern "C"
