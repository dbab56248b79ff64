// One exchange with the dongle for the current packet group.
#pragma once

// transferData() (declared in mirevo-transport.h) encodes, sends, receives and
// decodes the packet group currPacketId; the communication thread runs it.
#include "mirevo-transport.h"
