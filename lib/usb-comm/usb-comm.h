// USB transport to the radio dongle (vendor 0x1915, product 0x0101).
#pragma once

#include "mirevo.h"

extern "C" {
// Initialise libusb, open the dongle and claim interface 0; negative when no dongle could be opened.
MIREVO_API int openCommunication(void);
// Release the interface, close the dongle and end libusb.
MIREVO_API void closeCommunication(void);
// Bulk-write 64 bytes of packet; 0 when at least length bytes went out, negative on failure.
MIREVO_API int usb_send(unsigned char* packet, int length);
// Bulk-read length bytes into packet; 0 when all arrived, negative on failure.
MIREVO_API int usb_receive(unsigned char* packet, int length);
}

namespace mirevo::usb {

// Communication thread, once per pass: while the dongle is not open and claimed
// (gone since a transfer found no device, or never found), tries to open and
// claim it again, at once after a loss and then about once a second. Reports a
// failed attempt only when its cause differs from the last one reported.
void keepConnected();
// Any thread: ends the transfer in flight at once and refuses new transfers and
// reconnection until the next openCommunication.
void abortTransfers();

}  // namespace mirevo::usb
