// Commands only write the robot table; the communication thread sends them.
#include "mirevo-lib/commands.h"

#include "mirevo-lib/address-index.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"

using namespace mirevo;

namespace {

// Upper bound for LED levels set one colour at a time; a larger value is lowered to it, so 250 is
// stored as 100. The complete-packet setters do not apply it.
constexpr std::uint8_t kMaxLevel = 100;

std::uint8_t clampLevel(std::uint8_t level) { return level > kMaxLevel ? kMaxLevel : level; }

std::uint8_t& firstFlags(int id) { return table().flagsTX[2 * id]; }
std::uint8_t& secondFlags(int id) { return table().flagsTX[2 * id + 1]; }

// Runs `write` on the robot id of `address`, or does nothing for an unregistered address.
template <class Write>
void withRobot(int32_t address, Write write) {
    // A negative id means not registered; used as an index it would write in front of the table.
    const int id = getIdFromAddress(address);
    if (id >= 0) write(id);
}

void setLevel(std::uint8_t (&column)[kMaxRobots], int32_t address, std::uint8_t level) {
    withRobot(address, [&](int id) { store(column[id], clampLevel(level)); });
}

// The counter restarts before the bit is set. The transfer cycle withdraws the
// bit at the end of an exchange whose count has passed 2; the exchange under
// way may have been encoded before the bit was set and still adds one to the
// count. So the bit is sure to go out only if the count reads at most 1 once
// it is set; when this thread was held up long enough for more exchanges to
// run, the request is made again.
void requestCalibration(std::uint8_t& counter, std::uint8_t& flags, std::uint8_t bit) {
    // A count of 0 or 1 ends the loop: at most one exchange, possibly encoded without the bit, has
    // been counted, and the bit stays until the count passes 2. A count of 2 starts over from 0,
    // since the bit could be withdrawn before any packet carried it.
    do {
        store(counter, std::uint8_t{0});
        setBits(flags, bit);
    } while (load(counter) > 1);
}

// Bits outside the mask keep their state, which matters because infrared, avoidance, sleep and
// sensor calibration share this byte.
void setFirstFlagBits(int32_t address, std::uint8_t mask) {
    withRobot(address, [&](int id) { setBits(firstFlags(id), mask); });
}

void clearFirstFlagBits(int32_t address, std::uint8_t mask) {
    withRobot(address, [&](int id) { clearBits(firstFlags(id), mask); });
}

}  // namespace

namespace mirevo {

void storeSpeeds(std::int8_t (&column)[kMaxRobots], const std::int8_t* speeds, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) store(column[i], speeds[i]);
}

void storeClampedLevels(std::uint8_t (&column)[kMaxRobots], std::uint8_t* levels, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (levels[i] > kMaxLevel) levels[i] = kMaxLevel;  // only a clamped level is written back
        store(column[i], levels[i]);
    }
}

void requestSensorCalibration(int id) {
    requestCalibration(table().calibrationSent[id], firstFlags(id), kCalibrateSensors);
}

void storeCommandFields(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                         const std::uint8_t* flags, std::int8_t left, std::int8_t right,
                         std::uint8_t leds) {
    store(table().redLed[id], red);
    store(table().blueLed[id], blue);
    store(table().greenLed[id], green);
    store(firstFlags(id), flags[0]);
    store(secondFlags(id), flags[1]);
    store(table().leftSpeed[id], left);
    store(table().rightSpeed[id], right);
    store(table().smallLeds[id], leds);
}

}  // namespace mirevo

extern "C" {

void setLeftSpeed(int32_t address, int8_t value) {
    withRobot(address, [&](int id) { store(table().leftSpeed[id], value); });
}
void setRightSpeed(int32_t address, int8_t value) {
    withRobot(address, [&](int id) { store(table().rightSpeed[id], value); });
}
void setLeftSpeedForAll(const int8_t* speeds) { storeSpeeds(table().leftSpeed, speeds, registeredCount()); }
void setRightSpeedForAll(const int8_t* speeds) { storeSpeeds(table().rightSpeed, speeds, registeredCount()); }

void setRed(int32_t address, uint8_t level) { setLevel(table().redLed, address, level); }
void setGreen(int32_t address, uint8_t level) { setLevel(table().greenLed, address, level); }
void setBlue(int32_t address, uint8_t level) { setLevel(table().blueLed, address, level); }
void setRedForAll(uint8_t* levels) { storeClampedLevels(table().redLed, levels, registeredCount()); }
void setGreenForAll(uint8_t* levels) { storeClampedLevels(table().greenLed, levels, registeredCount()); }
void setBlueForAll(uint8_t* levels) { storeClampedLevels(table().blueLed, levels, registeredCount()); }

void turnOnFrontIRs(int32_t address) { setFirstFlagBits(address, kFrontIRs); }
void turnOffFrontIRs(int32_t address) { clearFirstFlagBits(address, kFrontIRs); }
void turnOnBackIR(int32_t address) { setFirstFlagBits(address, kBackIR); }
void turnOffBackIR(int32_t address) { clearFirstFlagBits(address, kBackIR); }
// Joining the masks handles both emitters with one address lookup and one flag update.
void turnOnAllIRs(int32_t address) { setFirstFlagBits(address, kFrontIRs | kBackIR); }
void turnOffAllIRs(int32_t address) { clearFirstFlagBits(address, kFrontIRs | kBackIR); }
void enableTVRemote(int32_t address) { setFirstFlagBits(address, kTVRemote); }
void disableTVRemote(int32_t address) { clearFirstFlagBits(address, kTVRemote); }
void enableObstacleAvoidance(int32_t address) { setFirstFlagBits(address, kObstacleAvoidance); }
void disableObstacleAvoidance(int32_t address) { clearFirstFlagBits(address, kObstacleAvoidance); }
void enableCliffAvoidance(int32_t address) { setFirstFlagBits(address, kCliffAvoidance); }
void disableCliffAvoidance(int32_t address) { clearFirstFlagBits(address, kCliffAvoidance); }

void enableSleep(int32_t address) {
    withRobot(address, [&](int id) {
        store(firstFlags(id), kSleep);  // sleep replaces every other behaviour
        store(table().sleepEnabledFlag[id], std::uint8_t{1});
    });
}
void disableSleep(int32_t address) {
    withRobot(address, [&](int id) {
        clearBits(firstFlags(id), kSleep);
        store(table().sleepEnabledFlag[id], std::uint8_t{0});
    });
}

void setSmallLed(int32_t address, int32_t ledNumber, int32_t state) {
    if (ledNumber < 0 || ledNumber > 31) return;  // the shift would be undefined
    const auto mask = static_cast<std::uint8_t>(static_cast<std::uint32_t>(1) << ledNumber);
    withRobot(address, [&](int id) {
        if (state != 0) {
            setBits(table().smallLeds[id], mask);
        } else {
            clearBits(table().smallLeds[id], mask);
        }
    });
}
void turnOffSmallLeds(int32_t address) {
    withRobot(address, [&](int id) { store(table().smallLeds[id], std::uint8_t{0x00}); });
}
void turnOnSmallLeds(int32_t address) {
    withRobot(address, [&](int id) { store(table().smallLeds[id], std::uint8_t{0xFF}); });
}

void calibrateSensors(int32_t address) { withRobot(address, requestSensorCalibration); }
void calibrateSensorsForAll(void) {
    const std::uint32_t count = registeredCount();
    for (std::uint32_t i = 0; i < count; ++i) requestSensorCalibration(static_cast<int>(i));
}
void startOdometryCalibration(int32_t address) {
    withRobot(address, [&](int id) {
        requestCalibration(table().calibrateOdomSent[id], secondFlags(id), kCalibrateOdometry);
    });
}

void resetFlagTX(int32_t address) {
    withRobot(address, [&](int id) {
        // Clears requests as well as behaviours: a calibration bit that has not gone out yet is
        // withdrawn too.
        store(firstFlags(id), std::uint8_t{0});
        store(secondFlags(id), std::uint8_t{0});
    });
}

void setCompletePacket(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                       const uint8_t* flags, int8_t left, int8_t right, uint8_t leds) {
    withRobot(address, [&](int id) { storeCommandFields(id, red, green, blue, flags, left, right, leds); });
}

void setCompletePacketForAll(const int32_t* addresses, const uint8_t* red, const uint8_t* green,
                             const uint8_t* blue, const uint8_t* flags, const int8_t* left,
                             const int8_t* right, const uint8_t* leds) {
    std::lock_guard lock(registrationMutex());
    const std::uint32_t count = registeredCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        storeCommandFields(static_cast<int>(i), red[i], green[i], blue[i], flags + 2 * i, left[i],
                            right[i], leds[i]);
        store(table().robotAddress[i], addresses[i]);
    }
    indexAddresses();
}

}  // extern "C"
