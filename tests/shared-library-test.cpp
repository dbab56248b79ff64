// The shared library in a program that defines functions of its own under the
// names of the library's exported internals (speed, transferData, the USB
// transport): the library must keep calling its own definitions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/core/eventually.h"
#include "support/dongle-fixture.h"
#include "mirevo.h"
#include "support/same-name-functions.h"

using namespace testsupport;

namespace {

constexpr std::uint16_t kAddress = 0x2A;

class SharedLibrary : public DongleTest {
  protected:
    void TearDown() override { stopCommunication(); }
};

}  // namespace

TEST_F(SharedLibrary, CallsItsOwnFunctionsNotTheProgramsOfTheSameName) {
    sim::ReplySlot reply{};
    reply[0] = 3;
    reply[1] = 42;  // proximity 0
    robots().answerAlways(kAddress, reply);

    const int32_t addresses[1] = {kAddress};
    startCommunication(addresses, 1);
    setLeftSpeed(kAddress, 20);
    setRightSpeed(kAddress, -20);

    // The wire bytes come from the library's own speed encoding through its own transport.
    ASSERT_TRUE(eventually([] {
        const auto packets = dongle().commandPackets();
        if (packets.empty()) return false;
        const auto& bytes = packets.back().bytes;
        return bytes[1 + 13] == 0x00 && bytes[1 + 14] == kAddress && bytes[1 + 4] == 0x14 &&
               bytes[1 + 5] == 0x94;
    })) << "no command packet with the robot's speed bytes 0x14 (right -20), 0x94 (left 20)";
    ASSERT_TRUE(eventually([] { return getProximity(kAddress, 0) == 42; }))
        << "the library's own transfer cycle decodes the reply";
    stopCommunication();
    EXPECT_EQ(sameNameCalls(), 0) << "the library called the program's functions";
}

TEST_F(SharedLibrary, AFreshProcessFindsTheUnsetAddressesOfTheFourRobots) {
    // Nothing was registered in this process yet: the four robots' addresses are
    // the table's initial 0, and address 0 is robot id 0.
    openRobotComm();
    EXPECT_EQ(getIdFromAddress(0), 0);
    EXPECT_EQ(getIdFromAddress(1), -1);
    turnOnFrontIRs(0);
    EXPECT_EQ(getFlagTX(0, 0), 0x02);
    setRobotAddress(1, 0x33);
    EXPECT_EQ(getIdFromAddress(0x33), 1);
    EXPECT_EQ(getIdFromAddress(0), 0);
    closeRobotComm();
}
