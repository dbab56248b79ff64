// Addressed message delivery on a running link, through libusb and the virtual dongle.
#include <gtest/gtest.h>

#include <algorithm>

#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"
#include "support/core/robot-command-print.h"
#include "support/link-fixture.h"

using namespace testsupport;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

class MessageDelivery : public LinkTest {
  protected:
    static constexpr int32_t kRobot = 0x0200;
    const uint8_t flags_[2] = {0x00, 0x00};
};

}  // namespace

TEST_F(MessageDelivery, AnsweringRobotAcknowledges) {
    robots().answerAlways(kRobot, replyOfType(3));
    const int32_t list[] = {kRobot};
    startCommunication(list, 1);
    EXPECT_EQ(sendMessageToRobot(kRobot, 10, 20, 30, flags_, 5, 6, 0, 1000000), 0);
    // The acknowledgement answers a packet encoded after the reset, so the
    // robot has been sent the message before it answered. (Counting packets
    // cannot show it: one in flight during the reset advances the state too.)
    const auto seen = robots().commandsFor(kRobot);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const sim::RobotCommand& c) {
        return c.red == 10 && c.green == 20 && c.blue == 30 && c.leftSpeed == 5 && c.rightSpeed == 6;
    })) << "acknowledged without the message reaching the robot";
    EXPECT_EQ(messageIsSent(kRobot), 1);
}

TEST_F(MessageDelivery, SilentRobotTimesOut) {
    const int32_t list[] = {kRobot};
    startCommunication(list, 1);
    const auto start = Clock::now();
    EXPECT_EQ(sendMessageToRobot(kRobot, 0, 0, 0, flags_, 0, 0, 0, 50000), 1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(50));
    EXPECT_LT(waited, milliseconds(1000));
    EXPECT_EQ(mirevo::load(mirevo::table().lastMessageSentFlag[0]), 2) << "sent twice, never answered";
}

TEST_F(MessageDelivery, AnEarlierAcknowledgementDoesNotCount) {
    robots().answerAlways(kRobot, replyOfType(3));
    const int32_t list[] = {kRobot};
    startCommunication(list, 1);
    ASSERT_TRUE(eventually([] { return messageIsSent(kRobot) == 1; }));  // state 3 with no reset at all
    robots().clear();  // the robot falls silent
    EXPECT_EQ(waitForUpdate(kRobot, 30000), 1);
}

TEST_F(MessageDelivery, MessageReRegistersTheSwarmAndGoesOutUnclamped) {
    std::vector<int32_t> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(0x300 + i);
        robots().answerAlways(static_cast<std::uint16_t>(0x300 + i), replyOfType(3));
    }
    startCommunication(ten.data(), 10);
    ASSERT_TRUE(packetsReach(5));
    const uint8_t flags[2] = {0x2A, 0xFE};  // bits with and without a meaning
    EXPECT_EQ(sendMessageToRobot(0x305, 150, 7, 200, flags, -5, 100, 0x81, 1000000), 0);

    EXPECT_EQ(mirevo::table().currNumRobots, 1u);
    EXPECT_EQ(getIdFromAddress(0x305), 0);
    for (int i = 0; i < 10; ++i) {
        if (i == 5) continue;
        EXPECT_EQ(getProximity(0x300 + i, 0), -1) << i;
        setLeftSpeed(0x300 + i, 99);
    }
    EXPECT_EQ(mirevo::table().leftSpeed[0], -5);
    EXPECT_EQ(mirevo::table().redLed[0], 150);

    const auto seen = robots().commandsFor(0x305);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (sim::RobotCommand{.slot = 0, .address = 0x305, .red = 150, .blue = 200, .green = 7,
                                             .firstFlags = 0x2A, .secondFlags = 0xFE, .leftSpeed = -5,
                                             .rightSpeed = 100, .smallLeds = 0x81}));
}

TEST_F(MessageDelivery, WithoutALinkTheWaitEndsAtTheTimeOut) {
    const auto start = Clock::now();
    EXPECT_EQ(sendMessageToRobot(kRobot, 0, 0, 0, flags_, 0, 0, 0, 20000), 1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(20));
    EXPECT_LT(waited, milliseconds(500));
    EXPECT_EQ(sendMessageToRobot(kRobot, 0, 0, 0, flags_, 0, 0, 0, 0), 1);
}

TEST_F(MessageDelivery, MessageIsSentOnlyInStateThree) {
    const int32_t list[] = {kRobot};
    setRobotAddresses(list, 1);
    const int8_t expected[4] = {0, 0, 0, 1};
    for (std::uint8_t state = 0; state < 4; ++state) {
        mirevo::table().lastMessageSentFlag[0] = state;
        EXPECT_EQ(messageIsSent(kRobot), expected[state]) << int(state);
    }
    resetMessageIsSentFlag(kRobot);
    EXPECT_EQ(mirevo::table().lastMessageSentFlag[0], 0);
    EXPECT_EQ(messageIsSent(0x999), -1);
    resetMessageIsSentFlag(0x999);  // changes nothing
}

// An unregistered robot can never acknowledge: the wait says so at once.
TEST_F(MessageDelivery, WaitingForAnUnregisteredRobotReportsNoDelivery) {
    const auto start = Clock::now();
    EXPECT_EQ(waitForUpdate(0x999, 1000000), 1);
    EXPECT_LT(Clock::now() - start, milliseconds(100));
}

TEST_F(MessageDelivery, ARobotUnregisteredDuringTheWaitIsNotDelivered) {
    // No link runs, so nothing can acknowledge; another thread re-registers the
    // swarm without the robot while the wait is under way.
    const int32_t list[] = {kRobot};
    setRobotAddresses(list, 1);
    mirevo::store(mirevo::table().lastMessageSentFlag[0], std::uint8_t{3});
    int32_t result = -7;
    std::thread waiter([&] { result = waitForUpdate(kRobot, 300000); });
    ASSERT_TRUE(eventually([] { return mirevo::load(mirevo::table().lastMessageSentFlag[0]) == 0; }))
        << "the wait never reset the message state";
    const int32_t others[] = {kRobot + 1};
    setRobotAddresses(others, 1);
    waiter.join();
    EXPECT_EQ(result, 1) << "an unregistered robot has not acknowledged";
}
