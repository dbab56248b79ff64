// Constant-time lookup from a robot address to the first robot id that holds
// it, kept by the calls that write robotAddress. Application's thread only:
// the communication thread never reads it.
#pragma once

#include <cstdint>

namespace mirevo {

// Rebuilds the index from all 100 robotAddress entries; call after every
// change of robotAddress.
void indexAddresses();

// The lowest robot id (0..99) whose robotAddress equals `address` in all 32
// bits, registered or not, or -1 when none does.
int firstIdHolding(std::int32_t address);

}  // namespace mirevo
