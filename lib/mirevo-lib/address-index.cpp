#include "mirevo-lib/address-index.h"

#include "mirevo-lib/library-context.h"
#include "concurrency/shared-access.h"

namespace mirevo {
namespace {

using Slot = AddressIndex::Slot;
constexpr std::uint32_t kSlots = AddressIndex::kSlots;

AddressIndex& addressIndex() { return context().addresses; }

std::uint32_t home(std::int32_t address) {
    return (static_cast<std::uint32_t>(address) * 2654435769u) >> 24;  // Fibonacci hashing to 8 bits
}

std::uint32_t keyOf(Slot slot) { return static_cast<std::uint32_t>(slot >> 8); }
int idOf(Slot slot) { return static_cast<int>(slot & 0xFF) - 1; }

// Acquire reads of the slots: the refill count read after them is not read
// before them, so a refill that began meanwhile is seen.
int probe(Slot (&slots)[kSlots], std::int32_t address) {
    const auto key = static_cast<std::uint32_t>(address);
    for (std::uint32_t i = home(address);; i = (i + 1) % kSlots) {
        const Slot slot = loadAcquire(slots[i]);
        if (slot == 0) return -1;
        if (keyOf(slot) == key) return idOf(slot);
    }
}

}  // namespace

void indexAddresses() {
    AddressIndex& ix = addressIndex();
    const RobotTable& t = table();
    const std::uint32_t next = load(ix.builtTable) == 1 ? 2 : 1;
    Slot (&slots)[kSlots] = ix.tables[next - 1];
    std::uint32_t& refill = ix.refills[next - 1];
    store(refill, load(refill) + 1);
    // Release stores of the slots: a lookup that reads a changed slot also sees
    // the odd count written before it.
    for (Slot& slot : slots) storeRelease(slot, Slot{0});
    for (int id = 0; id < kMaxRobots; ++id) {
        const std::int32_t address = load(t.robotAddress[id]);
        const auto key = static_cast<std::uint32_t>(address);
        for (std::uint32_t i = home(address);; i = (i + 1) % kSlots) {
            const Slot slot = load(slots[i]);
            if (slot == 0) {
                storeRelease(slots[i], (Slot{key} << 8) | static_cast<Slot>(id + 1));
                break;
            }
            if (keyOf(slot) == key) break;  // a lower id holds it already: that one is found
        }
    }
    storeRelease(refill, load(refill) + 1);
    storeRelease(ix.builtTable, next);
}

std::mutex& registrationMutex() { return addressIndex().registration; }

int firstIdHolding(std::int32_t address) {
    AddressIndex& ix = addressIndex();
    for (;;) {
        const std::uint32_t built = loadAcquire(ix.builtTable);
        if (built == 0) return address == 0 ? 0 : -1;
        const std::uint32_t before = loadAcquire(ix.refills[built - 1]);
        if (before % 2 != 0) continue;  // refilled right now: built has moved on
        const int id = probe(ix.tables[built - 1], address);
        if (load(ix.refills[built - 1]) == before) return id;
    }
}

}  // namespace mirevo
