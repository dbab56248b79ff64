// The robot table: parallel per-robot arrays indexed by robot id, shared by the
// application's thread and the communication thread without locks.
#pragma once

#include <cstdint>

#include "mirevo.h"

namespace mirevo {

inline constexpr int kMaxRobots = 100;
inline constexpr int kProxSensors = 8;
inline constexpr int kGroundSensors = 4;

// Registration.
extern std::uint32_t currNumRobots;
extern std::int32_t robotAddress[kMaxRobots];

// Commands, written by the application (flag bytes and counters by both sides).
extern std::uint8_t redLed[kMaxRobots];
extern std::uint8_t greenLed[kMaxRobots];
extern std::uint8_t blueLed[kMaxRobots];
extern std::int8_t leftSpeed[kMaxRobots];
extern std::int8_t rightSpeed[kMaxRobots];
extern std::uint8_t smallLeds[kMaxRobots];
extern std::uint8_t flagsTX[2 * kMaxRobots];  // first flag byte at 2*id, second at 2*id+1
extern std::uint8_t sleepEnabledFlag[kMaxRobots];
extern std::uint8_t calibrationSent[kMaxRobots];
extern std::uint8_t calibrateOdomSent[kMaxRobots];
extern std::uint8_t lastMessageSentFlag[kMaxRobots];

// Sensor values, written by the communication thread from the replies.
extern std::int32_t proxValue[kMaxRobots][kProxSensors];
extern std::int32_t proxAmbientValue[kMaxRobots][kProxSensors];
extern std::int32_t groundValue[kMaxRobots][kGroundSensors];
extern std::int32_t groundAmbientValue[kMaxRobots][kGroundSensors];
extern std::int32_t accX[kMaxRobots];
extern std::int32_t accY[kMaxRobots];
extern std::int32_t accZ[kMaxRobots];
extern std::uint32_t batteryAdc[kMaxRobots];
extern std::int32_t batteryPercent[kMaxRobots];  // written by getBatteryAdc only
extern std::uint8_t selector[kMaxRobots];
extern std::uint8_t tvRemote[kMaxRobots];
extern std::uint8_t flagsRX[kMaxRobots];
extern std::int32_t robTheta[kMaxRobots];
extern std::int32_t robXPos[kMaxRobots];
extern std::int32_t robYPos[kMaxRobots];
extern std::int32_t leftMotSteps[kMaxRobots];
extern std::int32_t rightMotSteps[kMaxRobots];

// Link statistics.
extern double numOfErrors[kMaxRobots];
extern double errorPercentage[kMaxRobots];

// Number of registered robots, read once.
std::uint32_t registeredCount();

}  // namespace mirevo
