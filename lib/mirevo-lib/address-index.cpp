#include "address-index.h"

#include "robot-table.h"
#include "shared-access.h"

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

std::uint32_t home(std::int32_t address) {
    return (static_cast<std::uint32_t>(address) * 2654435769u) >> 24;  // Fibonacci hashing to 8 bits
}

std::uint32_t keyOf(Slot slot) { return static_cast<std::uint32_t>(slot >> 8); }
int idOf(Slot slot) { return static_cast<int>(slot & 0xFF) - 1; }

}  // namespace

void indexAddresses() {
    const std::uint32_t next = load(builtTable) == 1 ? 2 : 1;
    Slot (&table)[kSlots] = tables[next - 1];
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
    storeRelease(builtTable, next);
}

int firstIdHolding(std::int32_t address) {
    const std::uint32_t built = loadAcquire(builtTable);
    if (built == 0) return address == 0 ? 0 : -1;
    Slot (&table)[kSlots] = tables[built - 1];
    const auto key = static_cast<std::uint32_t>(address);
    for (std::uint32_t i = home(address);; i = (i + 1) % kSlots) {
        const Slot slot = load(table[i]);
        if (slot == 0) return -1;
        if (keyOf(slot) == key) return idOf(slot);
    }
}

}  // namespace mirevo
