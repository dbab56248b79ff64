#include "mirevo-lib/address-index.h"

#include <atomic>

#include "mirevo-lib/robot-table.h"
#include "mirevo-lib/shared-access.h"

namespace mirevo {
namespace {

// Open addressing with linear probing: at most 100 addresses in 256 slots, so
// a probe ends after a slot or two and always meets an empty slot. A slot
// holds the address in bits 8..39 and the robot id + 1 in bits 0..7; 0 is empty.
constexpr std::uint32_t kSlots = 256;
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

std::mutex registration;

std::uint32_t home(std::int32_t address) {
    return (static_cast<std::uint32_t>(address) * 2654435769u) >> 24;  // Fibonacci hashing to 8 bits
}

std::uint32_t keyOf(Slot slot) { return static_cast<std::uint32_t>(slot >> 8); }
int idOf(Slot slot) { return static_cast<int>(slot & 0xFF) - 1; }

int probe(Slot (&table)[kSlots], std::int32_t address) {
    const auto key = static_cast<std::uint32_t>(address);
    for (std::uint32_t i = home(address);; i = (i + 1) % kSlots) {
        const Slot slot = load(table[i]);
        if (slot == 0) return -1;
        if (keyOf(slot) == key) return idOf(slot);
    }
}

}  // namespace

void indexAddresses() {
    const std::uint32_t next = load(builtTable) == 1 ? 2 : 1;
    Slot (&table)[kSlots] = tables[next - 1];
    std::uint32_t& refill = refills[next - 1];
    store(refill, load(refill) + 1);
    std::atomic_thread_fence(std::memory_order_release);  // the odd count before any slot changes
    for (Slot& slot : table) store(slot, Slot{0});
    for (int id = 0; id < kMaxRobots; ++id) {
        const std::int32_t address = load(robotAddress[id]);
        const auto key = static_cast<std::uint32_t>(address);
        for (std::uint32_t i = home(address);; i = (i + 1) % kSlots) {
            const Slot slot = load(table[i]);
            if (slot == 0) {
                store(table[i], (Slot{key} << 8) | static_cast<Slot>(id + 1));
                break;
            }
            if (keyOf(slot) == key) break;  // a lower id holds it already: that one is found
        }
    }
    storeRelease(refill, load(refill) + 1);
    storeRelease(builtTable, next);
}

std::mutex& registrationMutex() { return registration; }

int firstIdHolding(std::int32_t address) {
    for (;;) {
        const std::uint32_t built = loadAcquire(builtTable);
        if (built == 0) return address == 0 ? 0 : -1;
        const std::uint32_t before = loadAcquire(refills[built - 1]);
        if (before % 2 != 0) continue;  // refilled right now: built has moved on
        const int id = probe(tables[built - 1], address);
        std::atomic_thread_fence(std::memory_order_acquire);  // the probe's reads before the count's
        if (load(refills[built - 1]) == before) return id;
    }
}

}  // namespace mirevo
