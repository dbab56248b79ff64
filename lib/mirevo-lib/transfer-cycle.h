// One exchange with the dongle for the current packet group.
#pragma once

#include "mirevo.h"

extern "C" {
// Encode, send, receive and decode the packet group currPacketId; run by the communication thread.
MIREVO_API void transferData(void);
}
