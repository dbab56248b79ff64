#include <gtest/gtest.h>

#include <string>

#include "mirevo-lib/link-state.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/captured-output.h"
#include "support/core/expected-messages.h"
#include "support/core/scripted-transport.h"
#include "support/core/table-reset.h"
#include "mirevo-lib/transfer-cycle.h"

using namespace mirevo;
using testsupport::CapturedOutput;
namespace messages = testsupport::messages;

namespace {

class TransferCycle : public testsupport::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        scripted::reset();
        packets().TX_buffer[0] = kPacketMarker;
        const int32_t one[] = {0x42};
        setRobotAddresses(one, 1);
    }

    // One exchange whose reply puts `type` in slot 0 and nothing elsewhere.
    void exchange(uint8_t type) {
        scripted::queueReply(scripted::replyWithTypes({type, 0, 0, 0}));
        transferData();
    }
};

}  // namespace

TEST_F(TransferCycle, WritesTheWholePacketWithLength61AndKeepsTheMarker) {
    table().redLed[0] = 7; table().robotAddress[1] = 0x0102;
    for (int i = 0; i < 3; ++i) exchange(3);
    const auto packets = scripted::sentPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (int length : scripted::sentLengths()) EXPECT_EQ(length, 61);
    for (const auto& p : packets) {
        EXPECT_EQ(p[0], 0x27);
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[29], 0x01);
        EXPECT_EQ(p[30], 0x02);
        for (int first : {9, 24, 39, 54}) {
            for (int i = first; i < first + 5; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
        }
        for (int i = 61; i < 64; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
    }
}

TEST_F(TransferCycle, ServesTheFourRobotsOfTheCurrentGroup) {
    linkState().currPacketId = 1;
    for (int r = 4; r < 8; ++r) table().robotAddress[r] = 0x100 + r;
    scripted::Reply reply = scripted::replyWithTypes({3, 3, 3, 3});
    for (int k = 0; k < 4; ++k) reply.bytes[16 * k + 1] = static_cast<uint8_t>(10 + k);
    scripted::queueReply(reply);
    transferData();
    const auto p = scripted::sentPackets().at(0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p[1 + 15 * k + 14], 4 + k) << "slot " << k;
        EXPECT_EQ(table().proxValue[4 + k][0], 10 + k);
    }
    EXPECT_EQ(table().proxValue[0][0], 0);
}

TEST_F(TransferCycle, UnregisteredSlotsOfTheGroupAreStillEncodedAndDecoded) {
    table().redLed[2] = 55;
    scripted::Reply reply = scripted::replyWithTypes({0, 0, 3, 0});
    reply.bytes[32 + 1] = 99;
    scripted::queueReply(reply);
    transferData();
    EXPECT_EQ(scripted::sentPackets().at(0)[31], 55);
    EXPECT_EQ(table().proxValue[2][0], 99);
}

TEST_F(TransferCycle, MessageStateNeedsAReplyToTheSecondPacketAfterAReset) {
    table().lastMessageSentFlag[0] = 3;
    table().lastMessageSentFlag[0] = 0;
    exchange(3);
    EXPECT_EQ(table().lastMessageSentFlag[0], 1) << "a reply to the first packet does not count";
    exchange(0);
    EXPECT_EQ(table().lastMessageSentFlag[0], 2) << "the second packet's reply was missed";
    exchange(0);
    EXPECT_EQ(table().lastMessageSentFlag[0], 2);
    exchange(3);
    EXPECT_EQ(table().lastMessageSentFlag[0], 3);
    exchange(0);
    EXPECT_EQ(table().lastMessageSentFlag[0], 3) << "delivered stays delivered";
}

TEST_F(TransferCycle, UnknownReplyTypeCountsAsAReply) {
    table().lastMessageSentFlag[0] = 2;
    scripted::Reply reply = scripted::replyWithTypes({9, 0, 0, 0});
    reply.bytes[1] = 0x55;
    scripted::queueReply(reply);
    transferData();
    EXPECT_EQ(table().lastMessageSentFlag[0], 3);
    EXPECT_EQ(table().numOfErrors[0], 0.0);
    EXPECT_EQ(table().proxValue[0][0], 0);
}

TEST_F(TransferCycle, SilentRobotCountsOneMissPerExchangeAndKeepsItsValues) {
    table().proxValue[0][0] = 321;
    table().lastMessageSentFlag[0] = 0;
    for (int i = 1; i <= 5; ++i) {
        exchange(0);
        EXPECT_EQ(table().numOfErrors[0], static_cast<double>(i));
    }
    EXPECT_EQ(table().proxValue[0][0], 321);
    EXPECT_EQ(table().lastMessageSentFlag[0], 2);
    EXPECT_EQ(table().numOfErrors[1], 5.0) << "the empty slots of the group are missed replies too";
}

TEST_F(TransferCycle, CalibrationRequestsGoOutInExactlyThreePackets) {
    calibrateSensors(0x42);
    startOdometryCalibration(0x42);
    for (int i = 0; i < 5; ++i) exchange(3);
    const auto packets = scripted::sentPackets();
    for (int i = 0; i < 5; ++i) {
        const bool expected = i < 3;
        EXPECT_EQ((packets[i][4] & 0x10) != 0, expected) << "packet " << i;
        EXPECT_EQ((packets[i][8] & 0x01) != 0, expected) << "packet " << i;
    }
    EXPECT_EQ(table().flagsTX[0] & 0x10, 0);
    EXPECT_EQ(table().flagsTX[1] & 0x01, 0);
}

TEST_F(TransferCycle, CalibrationBitSetWithoutCounterResetGoesOutOnce) {
    for (int i = 0; i < 3; ++i) exchange(3);  // counters pass 2
    const uint8_t flags[2] = {0x10, 0x01};
    // Sets the bits but not the counters, which stand at 3: the next packet carries the bits, the
    // counters reach 4, and the bits are cleared at once.
    setCompletePacket(0x42, 0, 0, 0, flags, 0, 0, 0);
    exchange(3);
    exchange(3);
    const auto packets = scripted::sentPackets();
    EXPECT_EQ(packets[3][4] & 0x10, 0x10);
    EXPECT_EQ(packets[4][4] & 0x10, 0);
    EXPECT_EQ(packets[4][8] & 0x01, 0);
}

TEST_F(TransferCycle, CalibrationCountersWrapAt256) {
    table().calibrationSent[0] = 255;
    table().flagsTX[0] = 0x10;
    exchange(3);
    EXPECT_EQ(table().calibrationSent[0], 0);
    EXPECT_EQ(table().flagsTX[0], 0x10) << "0 is not above 2";
}

TEST_F(TransferCycle, FailedWriteIsReportedAndStillAdvancesTheState) {
    scripted::setSendResult(-7);
    CapturedOutput output;
    exchange(3);
    exchange(3);
    EXPECT_EQ(output.out(), std::string(messages::kSendError) + std::string(messages::kSendError));
    EXPECT_EQ(table().lastMessageSentFlag[0], 3) << "0 -> 1 -> 2 on the writes, 3 on the reply";
    EXPECT_EQ(scripted::sentPackets().size(), 2u);
}

TEST_F(TransferCycle, ReadThatDeliversNothingGivesFourMissedReplies) {
    table().redLed[0] = 1;
    packets().RX_buffer[0] = 3;  // left over from an earlier read
    scripted::Reply nothing;
    nothing.result = -7;
    nothing.delivered = 0;
    scripted::queueReply(nothing);
    CapturedOutput output;
    transferData();
    EXPECT_EQ(output.out(), messages::kReceiveError);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(table().numOfErrors[r], 1.0);
}

TEST_F(TransferCycle, ShortReadDecodesTheOlderBytesBehindTheCut) {
    scripted::Reply full = scripted::replyWithTypes({3, 0, 0, 0});
    full.bytes[1] = 1; full.bytes[3] = 2; full.bytes[5] = 3;
    scripted::queueReply(full);
    transferData();
    scripted::Reply cut = scripted::replyWithTypes({3, 0, 0, 0});
    cut.bytes[1] = 9;
    cut.delivered = 3;  // type and the first field only
    cut.result = -1;
    scripted::queueReply(cut);
    CapturedOutput output;
    transferData();
    EXPECT_EQ(output.out(), messages::kReceiveError);
    EXPECT_EQ(table().proxValue[0][0], 9);
    EXPECT_EQ(table().proxValue[0][1], 2);
    EXPECT_EQ(table().proxValue[0][2], 3);
    EXPECT_EQ(table().numOfErrors[0], 0.0);
}
