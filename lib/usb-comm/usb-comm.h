// USB transport to the radio dongle (vendor 0x1915, product 0x0101).
//
// This header is the whole seam between the library and its transport. A
// stand-in transport (a test's scripted one, a benchmark's free one) links in
// place of usb-comm.cpp and must define every function below: the four
// extern "C" ones with their C names, and the two in mirevo::usb, which may do
// nothing where there is no device to lose or transfer to end. The library
// calls nothing else of the transport and keeps no transport state of its own.
//
// Who calls what: link control calls openCommunication when it starts the link
// and closeCommunication once the communication thread has ended (calling
// abortTransfers first when the thread does not end by itself within a grace
// time, to end the transfer it waits in); the transfer cycle calls usb_send then
// usb_receive once per exchange on the communication thread, which calls
// keepConnected once per pass before it. abortTransfers may come from any
// thread while a transfer is in flight.
#pragma once

// The four extern "C" functions are declared and documented in
// mirevo-transport.h. The transfer cycle passes usb_send the 61 bytes of
// content and follows a negative result of usb_send or usb_receive with "send
// error!" or "receive error!"; a short read leaves the rest of the packet as it
// was.
#include "mirevo-transport.h"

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
