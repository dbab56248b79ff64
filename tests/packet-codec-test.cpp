#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/table-reset.h"

using namespace mirevo;
using PacketCodec = testsupport::LibraryTest;

// Bit 7 holds the sign, set for zero and above, and the low seven bits hold the magnitude: 20 is
// 0x80 | 0x14 = 0x94, and -20 is 0x14. The magnitude of -128 does not fit in seven bits, and its
// byte is 0x00.
TEST(Speed, SignAndMagnitude) {
    struct Case { int8_t v; uint8_t byte; };
    for (const Case c : {Case{0, 0x80}, Case{1, 0x81}, Case{20, 0x94}, Case{127, 0xFF},
                         Case{-1, 0x01}, Case{-20, 0x14}, Case{-127, 0x7F}, Case{-128, 0x00}}) {
        EXPECT_EQ(speed(c.v), c.byte) << int(c.v);
    }
}

namespace {

std::array<uint8_t, 64> encodeGroup0() {
    std::array<uint8_t, 64> packet{};
    packet.fill(0xEE);  // shows which bytes the encoder leaves alone
    // Slot k takes robot k. Slots are 15 bytes long and start after the marker byte, at 1 + 15 *
    // k, so slot 1 begins at 16, slot 3 at 46, and bytes 61 to 63 stay unused.
    for (int k = 0; k < 4; ++k) encodeSlot(packet.data(), k, k);
    return packet;
}

}  // namespace

TEST_F(PacketCodec, NormalFormByteByByte) {
    table().redLed[1] = 100; table().greenLed[1] = 50; table().blueLed[1] = 0;
    table().leftSpeed[1] = 20; table().rightSpeed[1] = -20;
    table().flagsTX[2] = 0x42; table().flagsTX[3] = 0x81; table().smallLeds[1] = 0x5A;
    table().robotAddress[1] = 0x3456;
    const auto p = encodeGroup0();
    const uint8_t* s = p.data() + 16;  // slot 1
    const uint8_t expected[15] = {100, 0, 50, 0x42, 0x14, 0x94, 0x5A, 0x81,
                                  0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x34, 0x56};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s[i], expected[i]) << "offset " << i;
    EXPECT_EQ(p[0], 0xEE) << "the marker byte is not the encoder's";
    for (int i = 61; i < 64; ++i) EXPECT_EQ(p[i], 0xEE);
}

TEST_F(PacketCodec, AddressTravelsBigEndianLow16BitsOnly) {
    table().robotAddress[2] = 0x123;
    auto p = encodeGroup0();
    EXPECT_EQ(p[44], 0x01);
    EXPECT_EQ(p[45], 0x23);
    table().robotAddress[2] = 0x123 + 65536;
    p = encodeGroup0();
    EXPECT_EQ(p[44], 0x01);
    EXPECT_EQ(p[45], 0x23);
}

TEST_F(PacketCodec, SleepFormCarriesOnlyFirstFlagsAndAddress) {
    table().redLed[3] = 9; table().greenLed[3] = 9; table().blueLed[3] = 9; table().leftSpeed[3] = 5; table().rightSpeed[3] = 5;
    table().smallLeds[3] = 0xFF; table().flagsTX[6] = 0x08; table().flagsTX[7] = 0x01; table().robotAddress[3] = 0xBEEF;
    table().sleepEnabledFlag[3] = 1;
    const auto p = encodeGroup0();
    const uint8_t* s = p.data() + 46;
    const uint8_t expected[15] = {0, 0, 0, 0x08, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xBE, 0xEF};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s[i], expected[i]) << "offset " << i;

    table().sleepEnabledFlag[3] = 0;  // back to the normal form at the next encoding
    EXPECT_EQ(encodeGroup0()[46 + 4], speed(5));
}

namespace {

// A reply packet whose slot 1 has `type` and the payload bytes given from byte 1 on.
std::array<uint8_t, 64> reply(uint8_t type, std::initializer_list<uint8_t> payload) {
    // The type byte and at most 15 payload bytes fill bytes 16 to 31.
    std::array<uint8_t, 64> p{};
    p[16] = type;
    int i = 17;
    for (uint8_t b : payload) p[i++] = b;
    return p;
}

}  // namespace

TEST_F(PacketCodec, Type3ProximityAndStatus) {
    decodeSlot(reply(3, {0xFF, 0xFF, 0x00, 0x80, 0x23, 0x01, 4, 0, 5, 0, 6, 0, 7, 0, 0xA5}).data(), 1, 1);
    EXPECT_EQ(table().proxValue[1][0], -1);
    EXPECT_EQ(table().proxValue[1][1], -32768);
    EXPECT_EQ(table().proxValue[1][2], 291);
    EXPECT_EQ(table().proxValue[1][3], 4);
    EXPECT_EQ(table().proxValue[1][4], 0) << "entry 4 comes with type 4";
    EXPECT_EQ(table().proxValue[1][5], 5);
    EXPECT_EQ(table().proxValue[1][6], 6);
    EXPECT_EQ(table().proxValue[1][7], 7);
    EXPECT_EQ(table().flagsRX[1], 0xA5);
}

TEST_F(PacketCodec, Type4GroundAccelerometerAndTVRemote) {
    decodeSlot(reply(4, {0x10, 0x00, 1, 0, 2, 0, 3, 0, 0xFE, 0xFF, 0x80, 0x00, 0x80, 0xFF, 42}).data(), 1, 1);
    EXPECT_EQ(table().proxValue[1][4], 16);
    EXPECT_EQ(table().groundValue[1][0], 1);
    EXPECT_EQ(table().groundValue[1][1], 2);
    EXPECT_EQ(table().groundValue[1][2], 3);
    EXPECT_EQ(table().groundValue[1][3], -2);
    EXPECT_EQ(table().accX[1], 128);
    EXPECT_EQ(table().accY[1], -128);
    EXPECT_EQ(table().tvRemote[1], 42);
}

TEST_F(PacketCodec, Type5AmbientAndSelectorLeaveOtherValues) {
    table().proxValue[1][0] = 11; table().groundValue[1][0] = 12; table().accX[1] = 13; table().flagsRX[1] = 14; table().tvRemote[1] = 15;
    decodeSlot(reply(5, {1, 0, 2, 0, 3, 0, 4, 0, 6, 0, 7, 0, 8, 0, 9}).data(), 1, 1);
    const int expected[8] = {1, 2, 3, 4, 0, 6, 7, 8};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(table().proxAmbientValue[1][k], expected[k]);
    EXPECT_EQ(table().selector[1], 9);
    EXPECT_EQ(table().proxValue[1][0], 11);
    EXPECT_EQ(table().groundValue[1][0], 12);
    EXPECT_EQ(table().accX[1], 13);
    EXPECT_EQ(table().flagsRX[1], 14);
    EXPECT_EQ(table().tvRemote[1], 15);
}

TEST_F(PacketCodec, Type6AmbientGroundAccZAndBatterySignWidened) {
    decodeSlot(reply(6, {5, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0x00, 0xFC, 0x00, 0x80, 0x77}).data(), 1, 1);
    EXPECT_EQ(table().proxAmbientValue[1][4], 5);
    EXPECT_EQ(table().groundAmbientValue[1][3], 4);
    EXPECT_EQ(table().accZ[1], -1024);
    EXPECT_EQ(table().batteryAdc[1], static_cast<uint32_t>(-32768));
}

TEST_F(PacketCodec, Type7StepsAndOdometry) {
    decodeSlot(reply(7, {0x01, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xFF, 0x10, 0x00, 0xF0, 0xFF}).data(), 1, 1);
    EXPECT_EQ(table().leftMotSteps[1], 513);
    EXPECT_EQ(table().rightMotSteps[1], -1);
    EXPECT_EQ(table().robTheta[1], -2) << "-25 / 10 truncates toward zero";
    EXPECT_EQ(table().robXPos[1], 16);
    EXPECT_EQ(table().robYPos[1], -16);
    decodeSlot(reply(7, {0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x00}).data(), 1, 1);
    EXPECT_EQ(table().robTheta[1], 2);
}

TEST_F(PacketCodec, MissedAndUnknownTypesDecodeNothing) {
    for (uint8_t type : {0, 1, 2, 8, 9, 255}) {
        decodeSlot(reply(type, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).data(), 1, 1);
    }
    EXPECT_EQ(table().proxValue[1][0], 0);
    EXPECT_EQ(table().leftMotSteps[1], 0);
    EXPECT_EQ(table().flagsRX[1], 0);
    EXPECT_EQ(table().selector[1], 0);
}
