// Constant-time lookup from a robot address to the first robot id that holds
// it, kept by the calls that write robotAddress. Application side only (the
// communication thread never reads it): lookups from any number of threads,
// rebuilds one at a time under registrationMutex.
#pragma once

#include <cstdint>
#include <mutex>

namespace mirevo {

// Held by every call that writes robotAddress or currNumRobots, around the
// writes and the rebuild, so that registrations on two threads take turns.
std::mutex& registrationMutex();

// Rebuilds the index from all 100 robotAddress entries; call after every
// change of robotAddress, holding registrationMutex.
void indexAddresses();

// The lowest robot id (0..99) whose robotAddress equals `address` in all 32
// bits, registered or not, or -1 when none does.
int firstIdHolding(std::int32_t address);

}  // namespace mirevo
