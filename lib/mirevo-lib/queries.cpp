// Queries copy the latest values that the communication thread stored.
#include "mirevo-lib/queries.h"

#include <cmath>

#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"

using namespace mirevo;

namespace {

// The battery reading's thresholds of the percentage (ADC units).
constexpr std::uint32_t kBatteryZeroPercentAtOrBelow = 780;
constexpr std::uint32_t kBatteryHundredPercentAbove = 933;
// One more than 933 - 780, so the highest reading that is still scaled, 933, gives 153/154 and
// truncates to 99; 100 comes only from readings above it.
constexpr double kBatterySpan = 154.0;
constexpr double kRadiansToDegrees = 57.2957796;

template <class T>
int32_t valueOf(int32_t address, T (&column)[kMaxRobots]) {
    const int id = getIdFromAddress(address);
    return id < 0 ? -1 : static_cast<int32_t>(load(column[id]));
}

template <int N>
int32_t entryOf(int32_t address, std::int32_t (&column)[kMaxRobots][N], int32_t index) {
    const int id = getIdFromAddress(address);
    if (id < 0 || index < 0 || index >= N) return -1;  // index outside the row is refused
    return load(column[id][index]);
}

// Each entry is loaded on its own, so a row copied while a reply is being decoded can mix two
// replies.
template <int N>
void copyRow(std::int32_t (&row)[N], int32_t* out) {
    for (int k = 0; k < N; ++k) out[k] = load(row[k]);
}

}  // namespace

namespace mirevo {

template <int N>
void copyRows(std::int32_t (&column)[kMaxRobots][N], std::int32_t* out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) copyRow(column[i], out + N * i);
}

// The template's body is visible in this file alone, and the header promises these two instances
// to the others. A further row length needs a line both here and there.
template void copyRows<kProxSensors>(std::int32_t (&)[kMaxRobots][kProxSensors], std::int32_t*, std::uint32_t);
template void copyRows<kGroundSensors>(std::int32_t (&)[kMaxRobots][kGroundSensors], std::int32_t*, std::uint32_t);

}  // namespace mirevo

namespace {

template <int N>
void rowOf(int32_t address, std::int32_t (&column)[kMaxRobots][N], int32_t* out) {
    const int id = getIdFromAddress(address);
    if (id >= 0) copyRow(column[id], out);
}

int32_t statusBit(int32_t address, std::uint8_t mask) {
    const int id = getIdFromAddress(address);
    return id >= 0 && (load(table().flagsRX[id]) & mask) != 0 ? 1 : 0;
}

// The two limits are handled first, which keeps the scaled part within 0 to 99. A reading of 857
// is 77 above the lower limit, 77/154 = 0.5, hence 50.
int32_t batteryPercentOf(std::uint32_t reading) {
    if (reading > kBatteryHundredPercentAbove) return 100;
    if (reading <= kBatteryZeroPercentAtOrBelow) return 0;
    const double aboveEmpty = reading - static_cast<double>(kBatteryZeroPercentAtOrBelow);
    const float fraction = static_cast<float>(aboveEmpty / kBatterySpan);
    return static_cast<int32_t>(fraction * 100.0);
}

}  // namespace

extern "C" {

int32_t getProximity(int32_t address, int32_t index) { return entryOf(address, table().proxValue, index); }
int32_t getProximityAmbient(int32_t address, int32_t index) {
    return entryOf(address, table().proxAmbientValue, index);
}
int32_t getGround(int32_t address, int32_t index) { return entryOf(address, table().groundValue, index); }
int32_t getGroundAmbient(int32_t address, int32_t index) {
    return entryOf(address, table().groundAmbientValue, index);
}

void getAllProximity(int32_t address, int32_t* readings) { rowOf(address, table().proxValue, readings); }
void getAllProximityAmbient(int32_t address, int32_t* readings) {
    rowOf(address, table().proxAmbientValue, readings);
}
void getAllGround(int32_t address, int32_t* readings) { rowOf(address, table().groundValue, readings); }
void getAllGroundAmbient(int32_t address, int32_t* readings) {
    rowOf(address, table().groundAmbientValue, readings);
}

void getAllProximityFromAll(int32_t* readings) { copyRows(table().proxValue, readings, registeredCount()); }
void getAllProximityAmbientFromAll(int32_t* readings) { copyRows(table().proxAmbientValue, readings, registeredCount()); }
void getAllGroundFromAll(int32_t* readings) { copyRows(table().groundValue, readings, registeredCount()); }
void getAllGroundAmbientFromAll(int32_t* readings) { copyRows(table().groundAmbientValue, readings, registeredCount()); }

int32_t getBatteryAdc(int32_t address) {
    const int id = getIdFromAddress(address);
    if (id < 0) return -1;
    const std::uint32_t reading = load(table().batteryAdc[id]);
    store(table().batteryPercent[id], batteryPercentOf(reading));
    return static_cast<int32_t>(reading);
}

int32_t getBatteryPercent(int32_t address) { return valueOf(address, table().batteryPercent); }
int32_t getAccX(int32_t address) { return valueOf(address, table().accX); }
int32_t getAccY(int32_t address) { return valueOf(address, table().accY); }
int32_t getAccZ(int32_t address) { return valueOf(address, table().accZ); }
int32_t getSelector(int32_t address) { return valueOf(address, table().selector); }
int32_t getTVRemoteCommand(int32_t address) { return valueOf(address, table().tvRemote); }
int32_t getOdomTheta(int32_t address) { return valueOf(address, table().robTheta); }
int32_t getOdomXpos(int32_t address) { return valueOf(address, table().robXPos); }
int32_t getOdomYpos(int32_t address) { return valueOf(address, table().robYPos); }
int32_t getFlagRX(int32_t address) { return valueOf(address, table().flagsRX); }
int32_t getLeftMotSteps(int32_t address) { return valueOf(address, table().leftMotSteps); }
int32_t getRightMotSteps(int32_t address) { return valueOf(address, table().rightMotSteps); }

// Turns the angle of the pair into whole degrees from 0 to 359. atan2f yields -180 to 180, the
// cast drops the fraction toward zero, and negative results move up one turn: first = -1 and
// second = 0 give -90, then 270.
int32_t computeVerticalAngle(int32_t first, int32_t second) {
    const float radians = atan2f(static_cast<float>(first), static_cast<float>(second));
    int32_t degrees = static_cast<int32_t>(static_cast<double>(radians) * kRadiansToDegrees);
    if (degrees < 0) degrees += 360;
    return degrees;
}

int32_t getVerticalAngle(int32_t address) {
    const int id = getIdFromAddress(address);
    if (id < 0) return -1;
    return computeVerticalAngle(load(table().accX[id]), load(table().accY[id]));
}

// These three bits come from the flag byte that decodeSlot stores for type 3 replies, so they are
// as old as the last reply of that type.
int32_t robotIsCharging(int32_t address) { return statusBit(address, 0x01); }
int32_t buttonIsPressed(int32_t address) { return statusBit(address, 0x02); }
int32_t robotIsCharged(int32_t address) { return statusBit(address, 0x04); }

int32_t getFlagTX(int32_t address, int32_t index) {
    const int id = getIdFromAddress(address);
    if (id < 0 || index < 0 || index > 1) return -1;  // only two flag bytes per robot
    return load(table().flagsTX[2 * id + index]);
}

double getRFQuality(int32_t address) {
    const int id = getIdFromAddress(address);
    if (id < 0) return -1.0;
    return 100.0 - load(table().errorPercentage[id]);
}

}  // extern "C"
