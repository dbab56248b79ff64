// The four-robot interface: robot ids 0 to 3, packet group 0, addressed by array.
#include "link-control.h"
#include "packet-codec.h"
#include "robot-table.h"
#include "shared-access.h"

using namespace mirevo;

namespace {

constexpr int kFour = 4;

void setSpeeds4(std::int8_t (&table)[kMaxRobots], const int8_t* speeds) {
    for (int i = 0; i < kFour; ++i) store(table[i], speeds[i]);
}

void setLevels4(std::uint8_t (&table)[kMaxRobots], uint8_t* levels) {
    for (int i = 0; i < kFour; ++i) {
        if (levels[i] > 100) levels[i] = 100;
        store(table[i], levels[i]);
    }
}

template <int N>
void copyRows4(std::int32_t (&table)[kMaxRobots][N], int32_t* out) {
    for (int i = 0; i < kFour; ++i) {
        for (int k = 0; k < N; ++k) out[N * i + k] = load(table[i][k]);
    }
}

}  // namespace

extern "C" {

void openRobotComm(void) {
    const bool opened = openLink();
    store(currNumRobots, static_cast<std::uint32_t>(kFour));
    if (opened) startCommThread();
}

void closeRobotComm(void) { stopLink(); }

void setLeftSpeed4(const int8_t* speeds) { setSpeeds4(leftSpeed, speeds); }
void setRightSpeed4(const int8_t* speeds) { setSpeeds4(rightSpeed, speeds); }
void setRed4(uint8_t* levels) { setLevels4(redLed, levels); }
void setGreen4(uint8_t* levels) { setLevels4(greenLed, levels); }
void setBlue4(uint8_t* levels) { setLevels4(blueLed, levels); }

void getAllProximity4(int32_t* readings) { copyRows4(proxValue, readings); }
void getAllProximityAmbient4(int32_t* readings) { copyRows4(proxAmbientValue, readings); }
void getAllGround4(int32_t* readings) { copyRows4(groundValue, readings); }
void getAllGroundAmbient4(int32_t* readings) { copyRows4(groundAmbientValue, readings); }

void calibrateSensors4(void) {
    for (int i = 0; i < kFour; ++i) {
        store(calibrationSent[i], std::uint8_t{0});
        setBits(flagsTX[2 * i], kCalibrateSensors);
    }
}

void resetTxFlag(int32_t address) { resetMessageIsSentFlag(address); }

}  // extern "C"
