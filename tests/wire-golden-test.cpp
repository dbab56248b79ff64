// The two copies of the packet layout against one table of golden bytes: the
// library's codec (the PC side) and the robots' side in sim/dongle. Each
// command case is encoded by both and decoded by the robots' side; each reply
// is encoded by the robots' side and decoded by both.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "radio/robot-wire.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/table-reset.h"

using namespace mirevo;
using WireGolden = testsupport::LibraryTest;

namespace {

using SlotBytes = std::array<std::uint8_t, sim::kCommandSlotSize>;

// Pins the packet layout to literal bytes, so that an encoder and a decoder wrong in the same way
// cannot pass by agreeing with each other. The library takes its commands from global tables
// indexed by robot id and stores replies in such tables, while the robots' side passes
// RobotCommand and SensorValues objects. The tests therefore fill the tables before encodeSlot and
// read them after decodeSlot. A last test compares the constants of the two sides, which the raw
// numbers in the golden rows would not tie to their names.
struct CommandCase {
    std::string name;
    int slot;
    std::int32_t address;
    std::uint8_t red, green, blue;
    std::int8_t left, right;
    std::uint8_t firstFlags, secondFlags, smallLeds;
    bool sleeping;
    SlotBytes bytes;
    int robotLeft, robotRight;  // the speeds as the robot reads them
};

// The bytes run red, blue, green, first flags, two speeds, small LEDs, second flags, five zeros,
// then the address with its high byte first. A speed is a 7-bit magnitude plus a direction bit, so
// 20 and -20 give 0x14 and 0x94. The magnitude 128 does not fit: its low seven bits are 0, and the
// robot reads 0. An address above 16 bits loses its upper part: 65827 is sent as 0x0123. In the
// sleep form just the first flags and the address survive.
const CommandCase kCommands[] = {
    {"normal form", 1, 0x3456, 100, 50, 0, 20, -20, 0x42, 0x81, 0x5A, false,
     {100, 0, 50, 0x42, 0x14, 0x94, 0x5A, 0x81, 0, 0, 0, 0, 0, 0x34, 0x56}, 20, -20},
    {"full speeds, address above 16 bits", 2, 0x123 + 65536, 1, 2, 3, 127, -127, 0xC7, 0x01, 0x01, false,
     {1, 3, 2, 0xC7, 0x7F, 0xFF, 0x01, 0x01, 0, 0, 0, 0, 0, 0x01, 0x23}, 127, -127},
    {"speed -128 wraps to magnitude 0", 3, 0xFFFF, 0, 0, 0, -128, 0, 0, 0, 0, false,
     {0, 0, 0, 0, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 0, 0},
    {"sleep form", 0, 0xBEEF, 9, 9, 9, 5, 5, 0x08, 0x01, 0xFF, true,
     {0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xEF}, 0, 0},
};

// Distinct values in every field a robot reports.
sim::SensorValues reported() {
    sim::SensorValues v;
    // Both signs and the extreme -32768 show that values are read back as signed 16-bit numbers.
    // They travel low byte first: 0x123 becomes 0x23, 0x01. The value at index 4 does not fit with
    // the other seven in reply type 3 and goes out in type 4.
    v.prox = {1, -1, 0x123, -32768, 5, 6, 7, 8};
    v.ground = {100, 200, 300, 400};
    v.accX = 128;
    v.accY = -128;
    v.tvRemote = 42;
    v.status = sim::status::kCharging | sim::status::kCharged;
    // Split like the proximities: type 5 carries seven of these, and the 50 at index 4 goes out in
    // type 6.
    v.proxAmbient = {10, 20, 30, 40, 50, 60, 70, 80};
    v.selector = 9;
    v.groundAmbient = {-1, -2, -3, -4};
    v.accZ = 64;
    v.battery = 900;
    // 513 is 0x0201, sent as 0x01, 0x02, 0x00, 0x00: step counts take four bytes, unlike the
    // two-byte fields.
    v.leftSteps = 513;
    v.rightSteps = -1;
    v.thetaTenths = -25;
    v.xPos = 16;
    v.yPos = -16;
    return v;
}

// reported() as each reply type carries it.
const sim::ReplySlot kReplies[] = {
    {3, 0x01, 0x00, 0xFF, 0xFF, 0x23, 0x01, 0x00, 0x80, 6, 0, 7, 0, 8, 0, 0x05},
    {4, 5, 0, 100, 0, 200, 0, 0x2C, 0x01, 0x90, 0x01, 0x80, 0x00, 0x80, 0xFF, 42},
    {5, 10, 0, 20, 0, 30, 0, 40, 0, 60, 0, 70, 0, 80, 0, 9},
    {6, 50, 0, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFC, 0xFF, 64, 0, 0x84, 0x03, 0},
    {7, 0x01, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xFF, 0x10, 0x00, 0xF0, 0xFF, 0},
};

// Cuts one slot out of a packet as an array, so that EXPECT_EQ compares it whole and prints all
// bytes on a mismatch.
SlotBytes slotBytes(const std::uint8_t* packet, int slot) {
    SlotBytes s;
    std::copy_n(packet + sim::commandSlotStart(slot), s.size(), s.begin());
    return s;
}

}  // namespace

TEST_F(WireGolden, CommandSlotsAgreeByteForByte) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        const int id = c.slot;  // robot id = slot in packet group 0
        table().robotAddress[id] = c.address;
        table().redLed[id] = c.red; table().greenLed[id] = c.green; table().blueLed[id] = c.blue;
        table().leftSpeed[id] = c.left; table().rightSpeed[id] = c.right;
        table().flagsTX[2 * id] = c.firstFlags; table().flagsTX[2 * id + 1] = c.secondFlags;
        table().smallLeds[id] = c.smallLeds;
        table().sleepEnabledFlag[id] = c.sleeping ? 1 : 0;
        std::uint8_t library[kPacketSize] = {};
        encodeSlot(library, c.slot, id);
        EXPECT_EQ(slotBytes(library, c.slot), c.bytes) << "the library's encoding";

        sim::RobotCommand command;
        command.address = static_cast<std::uint16_t>(c.address);
        command.red = c.red; command.green = c.green; command.blue = c.blue;
        command.leftSpeed = c.left; command.rightSpeed = c.right;
        command.firstFlags = c.firstFlags; command.secondFlags = c.secondFlags;
        command.smallLeds = c.smallLeds;
        sim::Packet robots{};
        sim::encodeCommandSlot(robots, c.slot, command);
        EXPECT_EQ(slotBytes(robots.data(), c.slot), c.bytes) << "the robots' side's encoding";

        sim::Packet golden{};
        std::copy(c.bytes.begin(), c.bytes.end(), golden.begin() + sim::commandSlotStart(c.slot));
        const sim::RobotCommand read = sim::decodeCommandSlot(golden, c.slot);
        EXPECT_EQ(read.slot, c.slot);
        EXPECT_EQ(read.address, c.address & 0xFFFF);
        EXPECT_EQ(read.sleeping(), c.sleeping);
        EXPECT_EQ(read.leftSpeed, c.robotLeft);
        EXPECT_EQ(read.rightSpeed, c.robotRight);
        EXPECT_EQ(read.firstFlags, c.firstFlags);
        if (!c.sleeping) {
            EXPECT_EQ(read.red, c.red);
            EXPECT_EQ(read.green, c.green);
            EXPECT_EQ(read.blue, c.blue);
            EXPECT_EQ(read.smallLeds, c.smallLeds);
            EXPECT_EQ(read.secondFlags, c.secondFlags);
        }
    }
}

TEST_F(WireGolden, RepliesAgreeFieldForField) {
    const sim::SensorValues v = reported();
    sim::SensorValues robots;
    for (const sim::ReplySlot& golden : kReplies) {
        SCOPED_TRACE("reply type " + std::to_string(golden[0]));
        EXPECT_EQ(sim::encodeReply(golden[0], v), golden) << "the robots' side's encoding";
        EXPECT_TRUE(sim::decodeReply(golden, robots));
        std::uint8_t packet[kPacketSize] = {};
        std::copy(golden.begin(), golden.end(), packet + sim::replySlotStart(2));
        decodeSlot(packet, 2, 2);
    }
    // The robots' side reads back what it wrote...
    EXPECT_EQ(robots.prox, v.prox);
    EXPECT_EQ(robots.proxAmbient, v.proxAmbient);
    EXPECT_EQ(robots.ground, v.ground);
    EXPECT_EQ(robots.groundAmbient, v.groundAmbient);
    EXPECT_EQ(robots.accX, v.accX);
    EXPECT_EQ(robots.accY, v.accY);
    EXPECT_EQ(robots.accZ, v.accZ);
    EXPECT_EQ(robots.battery, v.battery);
    EXPECT_EQ(robots.selector, v.selector);
    EXPECT_EQ(robots.tvRemote, v.tvRemote);
    EXPECT_EQ(robots.status, v.status);
    EXPECT_EQ(robots.thetaTenths, v.thetaTenths);
    EXPECT_EQ(robots.xPos, v.xPos);
    EXPECT_EQ(robots.yPos, v.yPos);
    EXPECT_EQ(robots.leftSteps, v.leftSteps);
    EXPECT_EQ(robots.rightSteps, v.rightSteps);
    // ...and the library stores the same values.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(table().proxValue[2][k], v.prox[k]) << k;
        EXPECT_EQ(table().proxAmbientValue[2][k], v.proxAmbient[k]) << k;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(table().groundValue[2][k], v.ground[k]) << k;
        EXPECT_EQ(table().groundAmbientValue[2][k], v.groundAmbient[k]) << k;
    }
    EXPECT_EQ(table().accX[2], v.accX);
    EXPECT_EQ(table().accY[2], v.accY);
    EXPECT_EQ(table().accZ[2], v.accZ);
    EXPECT_EQ(table().batteryAdc[2], static_cast<std::uint32_t>(v.battery));
    EXPECT_EQ(table().selector[2], v.selector);
    EXPECT_EQ(table().tvRemote[2], v.tvRemote);
    EXPECT_EQ(table().flagsRX[2], v.status);
    EXPECT_EQ(table().robTheta[2], v.thetaTenths / 10);
    EXPECT_EQ(table().robXPos[2], v.xPos);
    EXPECT_EQ(table().robYPos[2], v.yPos);
    EXPECT_EQ(table().leftMotSteps[2], v.leftSteps);
    EXPECT_EQ(table().rightMotSteps[2], v.rightSteps);
}

// Pairs are listed by hand, so a new flag needs a line of its own here to be compared.
TEST(WireGoldenConstants, BothSidesNameTheSameBits) {
    EXPECT_EQ(sim::kPacketMarker, kPacketMarker);
    EXPECT_EQ(sim::kCommandSlotSize, kCommandSlotSize);
    EXPECT_EQ(sim::kReplySlotSize, kReplySlotSize);
    EXPECT_EQ(sim::kSlotsPerPacket, kSlotsPerPacket);
    EXPECT_EQ(sim::flag::kBackIr, kBackIR);
    EXPECT_EQ(sim::flag::kFrontIrs, kFrontIRs);
    EXPECT_EQ(sim::flag::kTvRemote, kTVRemote);
    EXPECT_EQ(sim::flag::kSleep, kSleep);
    EXPECT_EQ(sim::flag::kCalibrateSensors, kCalibrateSensors);
    EXPECT_EQ(sim::flag::kObstacleAvoidance, kObstacleAvoidance);
    EXPECT_EQ(sim::flag::kCliffAvoidance, kCliffAvoidance);
    EXPECT_EQ(sim::flag::kCalibrateOdometry, kCalibrateOdometry);
    EXPECT_EQ(sim::reply::kProximity, kFirstReplyType);
}
