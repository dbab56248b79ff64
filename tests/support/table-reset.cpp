/*
 * Handles the library's state as raw bytes through one list of variables, so that the reset and
 * the snapshot cover the same ones. A variable left out of FOR_EACH_STATE is neither cleared nor
 * compared. The address index is not in the list: it is rebuilt from the cleared table after each
 * reset.
 */
#include "table-reset.h"

#include <cstring>

#include "address-index.h"
#include "link-state.h"
#include "packet-codec.h"
#include "robot-table.h"

namespace testsupport {

// Applies F to every piece of module state.
#define FOR_EACH_STATE(F) \
    F(currNumRobots); F(robotAddress); \
    F(redLed); F(greenLed); F(blueLed); F(leftSpeed); F(rightSpeed); \
    F(smallLeds); F(flagsTX); F(sleepEnabledFlag); F(calibrationSent); \
    F(calibrateOdomSent); F(lastMessageSentFlag); \
    F(proxValue); F(proxAmbientValue); F(groundValue); F(groundAmbientValue); \
    F(accX); F(accY); F(accZ); F(batteryAdc); F(batteryPercent); \
    F(selector); F(tvRemote); F(flagsRX); F(robTheta); F(robXPos); F(robYPos); \
    F(leftMotSteps); F(rightMotSteps); F(numOfErrors); F(errorPercentage); \
    F(TX_buffer); F(RX_buffer); \
    F(currPacketId); F(numOfPackets); F(stopTransmissionFlag);

void zeroLibraryState() {
    using namespace mirevo;
// sizeof needs the array or object itself; for a pointer it would clear only the pointer.
#define ZERO(x) std::memset(&(x), 0, sizeof(x));
    FOR_EACH_STATE(ZERO)
#undef ZERO
    indexAddresses();  // the addresses were rewritten behind the registration calls
}

std::vector<unsigned char> snapshotLibraryState() {
    using namespace mirevo;
    std::vector<unsigned char> bytes;
// Bytes follow one another in list order without separators, so two snapshots of one process can
// be compared directly.
#define APPEND(x) \
    bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&(x)), \
                 reinterpret_cast<const unsigned char*>(&(x)) + sizeof(x));
    FOR_EACH_STATE(APPEND)
#undef APPEND
    return bytes;
}

void LibraryTest::SetUp() { zeroLibraryState(); }

}  // namespace testsupport
