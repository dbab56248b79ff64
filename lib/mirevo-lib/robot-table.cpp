#include "mirevo-lib/robot-table.h"

#include "mirevo-lib/address-index.h"
#include "mirevo-lib/library-context.h"
#include "concurrency/shared-access.h"

namespace mirevo {

std::uint32_t registeredCount() { return load(table().currNumRobots); }

}  // namespace mirevo

using namespace mirevo;

extern "C" {

int32_t getIdFromAddress(int32_t address) {
    // The first id holding the address is the scan's answer when it is
    // registered; when it is not, no higher id is either. The id's entry is
    // read again, so a lookup racing a registration on another thread never
    // names a robot with another address.
    const int id = firstIdHolding(address);
    if (id < 0 || static_cast<std::uint32_t>(id) >= registeredCount()) return -1;
    return load(table().robotAddress[id]) == address ? id : -1;
}

void setRobotAddress(int32_t robotId, int32_t address) {
    if (robotId < 0 || robotId >= kMaxRobots) return;  // would index outside the table
    std::lock_guard lock(registrationMutex());
    store(table().robotAddress[robotId], address);
    indexAddresses();
}

void setRobotAddresses(const int32_t* addresses, int32_t count) {
    // Clamped to the table: a negative count registers nothing, more than 100 the first 100.
    if (count < 0) count = 0;
    if (count > kMaxRobots) count = kMaxRobots;
    std::lock_guard lock(registrationMutex());
    for (int32_t id = 0; id < count; ++id) store(table().robotAddress[id], addresses[id]);
    indexAddresses();
    store(table().currNumRobots, static_cast<std::uint32_t>(count));  // last, in one store
}

}  // extern "C"
