// The robots' side of the packets, checked against hand-made bytes.
#include <gtest/gtest.h>

#include <memory>

#include "radio/dongle-model.h"
#include "support/robots/round-robin-responder.h"
#include "dongle/packet-history.h"
#include "support/core/robot-command-print.h"

using namespace sim;

// Slot 2 starts at byte 31, because the marker takes byte 0 and each command slot takes 15 bytes:
// 1 + 2 * 15.
TEST(DongleModel, CommandSlotsAreReadAsTheFirmwareReadsThem) {
    Packet packet{};
    packet[0] = kPacketMarker;
    // The right speed comes before the left: 0x14 has the high bit clear and reads as -20, 0x94
    // has it set and reads as +20. The last two bytes are the address, high byte first, so 0x01,
    // 0x23 gives 0x123.
    const std::uint8_t slot2[15] = {100, 7, 50, 0x42, 0x14, 0x94, 0x0F, 0x01, 0, 0, 0, 0, 0, 0x01, 0x23};
    std::copy(std::begin(slot2), std::end(slot2), packet.begin() + 31);
    const RobotCommand c = decodeCommandSlot(packet, 2);
    EXPECT_EQ(c, (RobotCommand{.slot = 2, .address = 0x123, .red = 100, .blue = 7, .green = 50, .firstFlags = 0x42,
                               .secondFlags = 0x01, .leftSpeed = 20, .rightSpeed = -20, .smallLeds = 0x0F}));
    EXPECT_FALSE(c.sleeping());
}

TEST(DongleModel, SpeedBytes) {
    struct Case { std::uint8_t byte; int speed; };
    // The high bit is the sign, set for forward, and the low seven bits are the magnitude. Zero
    // therefore has two encodings, 0x80 and 0x00, and both must decode to 0.
    for (const Case c : {Case{0x80, 0}, Case{0xFF, 127}, Case{0x01, -1}, Case{0x7F, -127}, Case{0x00, 0}}) {
        EXPECT_EQ(decodeSpeedByte(c.byte), c.speed) << int(c.byte);
    }
}

TEST(DongleModel, ReplyPayloadsAreLittleEndianInTheirPlaces) {
    SensorValues v;
    v.prox = {1, 2, 3, 4, -5, 6, 7, 8};
    v.ground = {10, 11, 12, -13};
    v.accX = 128;
    v.accY = -128;
    v.tvRemote = 9;
    v.leftSteps = 513;
    v.rightSteps = -1;
    v.thetaTenths = -25;
    const ReplySlot three = encodeReply(3, v);
    EXPECT_EQ(three[0], 3);
    EXPECT_EQ(three[1], 1);
    // Byte 0 is the type and 16-bit values follow, so bytes 1 to 8 hold entries 0 to 3 and byte 9
    // starts entry 5.
    EXPECT_EQ(three[9], 6) << "entry 4 is not in type 3";
    const ReplySlot four = encodeReply(4, v);
    // The entry left out of type 3 leads type 4: -5 is 0xFFFB, sent as FB, FF.
    EXPECT_EQ(four[1], 0xFB);
    EXPECT_EQ(four[2], 0xFF);
    EXPECT_EQ(four[9], 0xF3);
    EXPECT_EQ(four[11], 0x80);
    EXPECT_EQ(four[12], 0x00);
    EXPECT_EQ(four[13], 0x80);
    EXPECT_EQ(four[14], 0xFF);
    EXPECT_EQ(four[15], 9);
    const ReplySlot seven = encodeReply(7, v);
    // Step counts take four bytes each: 513 is 0x0201, and -1 fills bytes 5 to 8. The angle after
    // them is 16-bit again, -25 being 0xFFE7.
    EXPECT_EQ(seven[1], 0x01);
    EXPECT_EQ(seven[2], 0x02);
    for (int i = 5; i <= 8; ++i) EXPECT_EQ(seven[i], 0xFF);
    EXPECT_EQ(seven[9], 0xE7);
    EXPECT_EQ(seven[10], 0xFF);
}

TEST(DongleModel, KnownRobotsAnswerTypes3To7InTurnOthersStaySilent) {
    auto robots = std::make_shared<RoundRobinResponder>();
    robots->addRobot(0x0102);
    DongleModel dongle(robots);
    Packet command{};
    command[0] = kPacketMarker;
    command[sim::commandSlotStart(1) + sim::command::kAddressHigh] = 0x01;  // slot 1 carries robot 0x0102
    command[sim::commandSlotStart(1) + sim::command::kAddressLow] = 0x02;
    for (int i = 0; i < 6; ++i) {
        const Packet reply = dongle.exchange(command);
        // Reply slots are 16 bytes with no marker before them, so slot 1 answers at byte 16. The
        // sixth exchange (i = 5) wraps round to type 3.
        EXPECT_EQ(reply[16], 3 + i % 5) << i;
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(reply[32], 0);
        EXPECT_EQ(reply[48], 0);
    }
    EXPECT_EQ(robots->lastCommand(0x0102)->slot, 1);

    command[0] = 0;  // no marker: nothing is relayed
    EXPECT_EQ(dongle.exchange(command)[16], 0);
}

// A long run keeps only the latest packets in memory, and still counts them all.
TEST(PacketHistory, KeepsTheLatestPacketsAndCountsAll) {
    sim::PacketHistory history;
    const std::size_t sent = sim::PacketHistory::kKept + 5;
    for (std::size_t i = 0; i < sent; ++i) history.add({i, sim::Packet{}});
    const auto latest = history.latest();
    ASSERT_EQ(latest.size(), sim::PacketHistory::kKept);
    // Times run from 0 and five packets more than the limit were added, so times 0 to 4 are gone.
    EXPECT_EQ(latest.front().timeUs, 5u) << "the oldest went first";
    EXPECT_EQ(latest.back().timeUs, sent - 1);
    EXPECT_EQ(history.count(), sent);
    history.clear();
    EXPECT_EQ(history.count(), 0u);
    EXPECT_TRUE(history.latest().empty());
}
