// The four-robot interface: robot ids 0 to 3, packet group 0, addressed by array.
#include "mirevo-lib/address-index.h"
#include "mirevo-lib/commands.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/link-control.h"
#include "mirevo-lib/queries.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"

using namespace mirevo;

namespace {

constexpr std::uint32_t kFour = 4;

void holdFourRobots() {
    std::lock_guard lock(registrationMutex());
    store(table().currNumRobots, kFour);
}

}  // namespace

extern "C" {

// The count becomes four on every call, even when the link is already running.
void openRobotComm(void) { startLink(holdFourRobots); }

void closeRobotComm(void) { stopLink(); }

void setLeftSpeed4(const int8_t* speeds) { storeSpeeds(table().leftSpeed, speeds, kFour); }
void setRightSpeed4(const int8_t* speeds) { storeSpeeds(table().rightSpeed, speeds, kFour); }
void setRed4(uint8_t* levels) { storeClampedLevels(table().redLed, levels, kFour); }
void setGreen4(uint8_t* levels) { storeClampedLevels(table().greenLed, levels, kFour); }
void setBlue4(uint8_t* levels) { storeClampedLevels(table().blueLed, levels, kFour); }

void getAllProximity4(int32_t* readings) { copyRows(table().proxValue, readings, kFour); }
void getAllProximityAmbient4(int32_t* readings) { copyRows(table().proxAmbientValue, readings, kFour); }
void getAllGround4(int32_t* readings) { copyRows(table().groundValue, readings, kFour); }
void getAllGroundAmbient4(int32_t* readings) { copyRows(table().groundAmbientValue, readings, kFour); }

void calibrateSensors4(void) {
    // Addresses ids directly, so the robots' addresses play no part.
    for (std::uint32_t i = 0; i < kFour; ++i) requestSensorCalibration(static_cast<int>(i));
}

void resetTxFlag(int32_t address) { resetMessageIsSentFlag(address); }

}  // extern "C"
