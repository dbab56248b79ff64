// The robot table: parallel per-robot arrays indexed by robot id, shared by the
// application's thread and the communication thread without locks.
#pragma once

#include <cstdint>

#include "mirevo.h"

namespace mirevo {

inline constexpr int kMaxRobots = 100;
inline constexpr int kProxSensors = 8;
inline constexpr int kGroundSensors = 4;

// Every per-robot value in one object, part of the library's context
// (library-context.h), so that nothing that visits the whole table (a test's
// reset or snapshot) can miss an array added later.
struct RobotTable {
    // Registration.
    std::uint32_t currNumRobots;
    std::int32_t robotAddress[kMaxRobots];

    // Commands, written by the application (flag bytes and counters by both sides).
    std::uint8_t redLed[kMaxRobots];
    std::uint8_t greenLed[kMaxRobots];
    std::uint8_t blueLed[kMaxRobots];
    std::int8_t leftSpeed[kMaxRobots];
    std::int8_t rightSpeed[kMaxRobots];
    std::uint8_t smallLeds[kMaxRobots];
    std::uint8_t flagsTX[2 * kMaxRobots];  // first flag byte at 2*id, second at 2*id+1
    std::uint8_t sleepEnabledFlag[kMaxRobots];
    std::uint8_t calibrationSent[kMaxRobots];
    std::uint8_t calibrateOdomSent[kMaxRobots];
    std::uint8_t lastMessageSentFlag[kMaxRobots];

    // Sensor values, written by the communication thread from the replies.
    std::int32_t proxValue[kMaxRobots][kProxSensors];
    std::int32_t proxAmbientValue[kMaxRobots][kProxSensors];
    std::int32_t groundValue[kMaxRobots][kGroundSensors];
    std::int32_t groundAmbientValue[kMaxRobots][kGroundSensors];
    std::int32_t accX[kMaxRobots];
    std::int32_t accY[kMaxRobots];
    std::int32_t accZ[kMaxRobots];
    std::uint32_t batteryAdc[kMaxRobots];
    std::int32_t batteryPercent[kMaxRobots];  // written by getBatteryAdc only
    std::uint8_t selector[kMaxRobots];
    std::uint8_t tvRemote[kMaxRobots];
    std::uint8_t flagsRX[kMaxRobots];
    std::int32_t robTheta[kMaxRobots];
    std::int32_t robXPos[kMaxRobots];
    std::int32_t robYPos[kMaxRobots];
    std::int32_t leftMotSteps[kMaxRobots];
    std::int32_t rightMotSteps[kMaxRobots];

    // Link statistics.
    double numOfErrors[kMaxRobots];
    double errorPercentage[kMaxRobots];
};

// Number of registered robots, read once.
std::uint32_t registeredCount();

}  // namespace mirevo
