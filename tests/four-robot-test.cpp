// The four-robot interface, end to end through libusb and the virtual dongle.
#include <gtest/gtest.h>

#include <algorithm>

#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/link-fixture.h"

using namespace testsupport;

namespace {

class FourRobots : public LinkTest {};

constexpr std::uint16_t kAddresses[4] = {0x10, 0x11, 0x12, 0x13};

}  // namespace

TEST_F(FourRobots, OpenDriveReadCloseAndOpenAgain) {
    for (int i = 0; i < 4; ++i) robots().answerAlways(kAddresses[i], replyOfType(3, 100 * (i + 1)));
    openRobotComm();
    EXPECT_EQ(mirevo::table().currNumRobots, 4u);
    for (int i = 0; i < 4; ++i) setRobotAddress(i, kAddresses[i]);

    uint8_t red[4] = {150, 100, 0, 255};
    setRed4(red);
    EXPECT_TRUE(std::equal(red, red + 4, std::begin({uint8_t{100}, uint8_t{100}, uint8_t{0}, uint8_t{100}})));
    const int8_t left[4] = {-128, 127, 0, -1};
    setLeftSpeed4(left);
    // One packet can carry the address of robot 3 but not yet that of robot 0
    // (its slot was encoded first): wait until every robot has answered.
    int32_t prox[32];
    const auto allAnswered = [&] {
        getAllProximity4(prox);
        for (int i = 0; i < 4; ++i) {
            if (prox[8 * i + 0] != 100 * (i + 1) || prox[8 * i + 5] != 100 * (i + 1) + 4) return false;
        }
        return true;
    };
    EXPECT_TRUE(eventually(allAnswered));
    for (int i = 0; i < 4; ++i) {
        // Type 3 carries sensors 0-3 and 5-7: base, base+1, ... in that order.
        EXPECT_EQ(prox[8 * i + 0], 100 * (i + 1));
        EXPECT_EQ(prox[8 * i + 5], 100 * (i + 1) + 4);
    }
    // A reply may answer a packet encoded before the setters ran: wait for the
    // commands themselves to reach the robots.
    const auto lastSeen = [&](int i) {
        const auto seen = robots().commandsFor(kAddresses[i]);
        return seen.empty() ? sim::RobotCommand{.slot = -1} : seen.back();
    };
    EXPECT_TRUE(eventually([&] {
        return lastSeen(1).leftSpeed == 127 && lastSeen(2).red == 0 && lastSeen(3).red == 100 &&
               lastSeen(0).red == 100;
    }));
    EXPECT_EQ(lastSeen(2).slot, 2);
    EXPECT_EQ(lastSeen(2).red, 0);
    EXPECT_EQ(lastSeen(0).leftSpeed, 0) << "-128 has no magnitude byte";
    EXPECT_EQ(lastSeen(1).leftSpeed, 127);
    EXPECT_EQ(lastSeen(3).red, 100);

    closeRobotComm();
    robots().clear();
    const std::size_t closed = dongle().commandCount();
    openRobotComm();
    ASSERT_TRUE(packetsReach(closed + 5));
    const auto again = robots().commandsFor(kAddresses[3]);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().red, 100) << "commands set before the close go out again";
    EXPECT_EQ(dongle().commandPackets().back().bytes[0], 0x27);
}

TEST_F(FourRobots, ArrayMembersActOnIdsZeroToThreeWithoutAddresses) {
    int32_t prox[33], ground[17];
    std::fill(std::begin(prox), std::end(prox), -9);
    std::fill(std::begin(ground), std::end(ground), -9);
    getAllProximity4(prox);
    getAllGround4(ground);
    EXPECT_TRUE(std::all_of(prox, prox + 32, [](int32_t v) { return v == 0; }));
    EXPECT_EQ(prox[32], -9);
    EXPECT_TRUE(std::all_of(ground, ground + 16, [](int32_t v) { return v == 0; }));
    EXPECT_EQ(ground[16], -9);

    mirevo::table().groundAmbientValue[3][3] = 77;
    mirevo::table().proxAmbientValue[2][7] = 66;
    getAllGroundAmbient4(ground);
    getAllProximityAmbient4(prox);
    EXPECT_EQ(ground[15], 77);
    EXPECT_EQ(prox[23], 66);

    const int8_t right[4] = {1, 2, 3, 4};
    setRightSpeed4(right);
    uint8_t green[4] = {101, 1, 2, 3}, blue[4] = {0, 0, 0, 200};
    setGreen4(green);
    setBlue4(blue);
    calibrateSensors4();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mirevo::table().rightSpeed[i], i + 1);
        EXPECT_EQ(mirevo::table().flagsTX[2 * i], 0x10);
    }
    EXPECT_EQ(mirevo::table().greenLed[0], 100);
    EXPECT_EQ(blue[3], 100);
    EXPECT_EQ(mirevo::table().rightSpeed[4], 0);
}

TEST_F(FourRobots, AddressLookupSeesOnlyTheFourRobots) {
    openRobotComm();
    closeRobotComm();  // the four robots stay registered
    setRobotAddress(5, 0x55);
    EXPECT_EQ(getIdFromAddress(0x55), -1);
    EXPECT_EQ(getIdFromAddress(0), 0) << "unset addresses are 0: the first id matches";
    setRobotAddress(1, 0x21);
    setRobotAddress(2, 0x21);
    setRed(0x21, 5);
    EXPECT_EQ(mirevo::table().redLed[1], 5);
    EXPECT_EQ(mirevo::table().redLed[2], 0);

    mirevo::table().lastMessageSentFlag[1] = 3;
    resetTxFlag(0x77);
    EXPECT_EQ(mirevo::table().lastMessageSentFlag[1], 3);
    resetTxFlag(0x21);
    EXPECT_EQ(mirevo::table().lastMessageSentFlag[1], 0);
}
