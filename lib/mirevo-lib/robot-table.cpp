#include "robot-table.h"

#include "address-index.h"
#include "shared-access.h"

namespace mirevo {

std::uint32_t currNumRobots;
std::int32_t robotAddress[kMaxRobots];

std::uint8_t redLed[kMaxRobots];
std::uint8_t greenLed[kMaxRobots];
std::uint8_t blueLed[kMaxRobots];
std::int8_t leftSpeed[kMaxRobots];
std::int8_t rightSpeed[kMaxRobots];
std::uint8_t smallLeds[kMaxRobots];
std::uint8_t flagsTX[2 * kMaxRobots];
std::uint8_t sleepEnabledFlag[kMaxRobots];
std::uint8_t calibrationSent[kMaxRobots];
std::uint8_t calibrateOdomSent[kMaxRobots];
std::uint8_t lastMessageSentFlag[kMaxRobots];

std::int32_t proxValue[kMaxRobots][kProxSensors];
std::int32_t proxAmbientValue[kMaxRobots][kProxSensors];
std::int32_t groundValue[kMaxRobots][kGroundSensors];
std::int32_t groundAmbientValue[kMaxRobots][kGroundSensors];
std::int32_t accX[kMaxRobots];
std::int32_t accY[kMaxRobots];
std::int32_t accZ[kMaxRobots];
std::uint32_t batteryAdc[kMaxRobots];
std::int32_t batteryPercent[kMaxRobots];
std::uint8_t selector[kMaxRobots];
std::uint8_t tvRemote[kMaxRobots];
std::uint8_t flagsRX[kMaxRobots];
std::int32_t robTheta[kMaxRobots];
std::int32_t robXPos[kMaxRobots];
std::int32_t robYPos[kMaxRobots];
std::int32_t leftMotSteps[kMaxRobots];
std::int32_t rightMotSteps[kMaxRobots];

double numOfErrors[kMaxRobots];
double errorPercentage[kMaxRobots];

std::uint32_t registeredCount() { return load(currNumRobots); }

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
    return load(robotAddress[id]) == address ? id : -1;
}

void setRobotAddress(int32_t robotId, int32_t address) {
    if (robotId < 0 || robotId >= kMaxRobots) return;  // would index outside the table
    std::lock_guard lock(registrationMutex());
    store(robotAddress[robotId], address);
    indexAddresses();
}

void setRobotAddresses(const int32_t* addresses, int32_t count) {
    // Clamped to the table: a negative count registers nothing, more than 100 the first 100.
    if (count < 0) count = 0;
    if (count > kMaxRobots) count = kMaxRobots;
    std::lock_guard lock(registrationMutex());
    for (int32_t id = 0; id < count; ++id) store(robotAddress[id], addresses[id]);
    indexAddresses();
    store(currNumRobots, static_cast<std::uint32_t>(count));  // last, in one store
}

}  // extern "C"
