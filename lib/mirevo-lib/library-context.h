// The library's whole state in one object, as libusb keeps its own in a
// libusb_context: the robot table, the address index, the link's counters, the
// packet buffers, link control and the USB transport. The flat interface works
// on one default instance, static storage like any other: zero at program
// start (its locks aside), never allocated, no initialisation call. Assigning a
// fresh context to it brings the library back to its program-start state (a
// test's reset; the locks stay, kept-sync.h).
//
// Each part is the one module's that it is named after; the concurrency
// contract of shared-access.h holds for every value in it.
#pragma once

#include "mirevo-lib/address-index.h"
#include "mirevo-lib/link-control.h"
#include "mirevo-lib/link-state.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"
#include "usb-comm/transport-state.h"

namespace mirevo {

struct LibraryContext {
    RobotTable table;
    AddressIndex addresses;
    LinkState link;
    PacketBuffers packets;
    LinkControl control;
    usb::TransportState transport;
};

extern LibraryContext defaultContext;

// The context that the exported functions and the communication thread work on.
inline LibraryContext& context() { return defaultContext; }

inline RobotTable& table() { return context().table; }
inline LinkState& linkState() { return context().link; }
inline PacketBuffers& packets() { return context().packets; }

}  // namespace mirevo
