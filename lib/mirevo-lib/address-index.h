// Constant-time lookup from a robot address to the first robot id that holds
// it, kept by the calls that write robotAddress. Application side only (the
// communication thread never reads it): lookups from any number of threads,
// rebuilds one at a time under registrationMutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "concurrency/kept-sync.h"

namespace mirevo {

// Open addressing with linear probing: at most 100 addresses in 256 slots, so
// a probe ends after a slot or two and always meets an empty slot. A slot
// holds the address in bits 8..39 and the robot id + 1 in bits 0..7; 0 is empty.
struct AddressIndex {
    static constexpr std::uint32_t kSlots = 256;
    using Slot = std::uint64_t;

    // Two tables: a rebuild fills the one not in use and then publishes it, so a
    // lookup never sees a half-built table. 0 means that nothing was built yet and
    // every robotAddress entry still holds its initial 0.
    Slot tables[2][kSlots];
    std::uint32_t builtTable;  // 0: none; 1 or 2: tables[builtTable - 1]
    // A lookup on another thread may still probe a table when the rebuild after
    // next refills it: each table's count is odd while it is refilled and grows by
    // two per refill, so such a lookup sees the change and probes again.
    std::uint32_t refills[2];
    Kept<std::mutex> registration;
};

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
