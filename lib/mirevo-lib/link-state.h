// State of the radio link that the communication thread keeps.
#pragma once

#include <cstdint>

namespace mirevo {

extern std::uint32_t currPacketId;         // packet group of the next exchange; comm thread only
extern double numOfPackets;                // exchanges in the current statistics interval
extern std::uint8_t stopTransmissionFlag;  // 1 = paused

}  // namespace mirevo
