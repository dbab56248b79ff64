#include "mirevo-lib/packet-codec.h"

#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"

namespace mirevo {

namespace {

// Signed 16-bit, low byte first, widened with its sign.
std::int32_t int16At(const std::uint8_t* p) {
    // The cast to a signed 16-bit type gives the sign: bytes FE FF make 0xFFFE, which becomes -2
    // and not 65534.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int32_t int32At(const std::uint8_t* p) {
    // Each byte is made unsigned before its shift, as a top byte of 0x80 or more would otherwise
    // be shifted into an int's sign bit.
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// Seven two-byte fields at payload bytes 1-2 .. 13-14 into entries 0,1,2,3,5,6,7.
void storeEightWithoutFourth(const std::uint8_t* s, std::int32_t (&row)[kProxSensors]) {
    static constexpr int kEntries[] = {0, 1, 2, 3, 5, 6, 7};
    // Entry 4 is skipped, so i = 4 reads bytes 9-10 into entry 5.
    for (int i = 0; i < 7; ++i) store(row[kEntries[i]], int16At(s + 1 + 2 * i));
}

// Entry 4 of an 8-row at bytes 1-2, then the four entries of a 4-row at bytes 3-10.
void storeFourthAndFour(const std::uint8_t* s, std::int32_t (&eight)[kProxSensors],
                        std::int32_t (&four)[kGroundSensors]) {
    store(eight[4], int16At(s + 1));
    for (int i = 0; i < kGroundSensors; ++i) store(four[i], int16At(s + 3 + 2 * i));
}

}  // namespace

void encodeSlot(std::uint8_t* packet, int slot, int r) {
    std::uint8_t* s = packet + 1 + kCommandSlotSize * slot;
    const std::uint8_t firstFlags = load(table().flagsTX[2 * r]);
    if (load(table().sleepEnabledFlag[r]) == 1) {
        s[0] = s[1] = s[2] = 0;
        s[3] = firstFlags;
        s[4] = s[5] = s[6] = s[7] = 0;
    } else {
        s[0] = load(table().redLed[r]);
        s[1] = load(table().blueLed[r]);
        s[2] = load(table().greenLed[r]);
        s[3] = firstFlags;
        s[4] = speed(load(table().rightSpeed[r]));
        s[5] = speed(load(table().leftSpeed[r]));
        s[6] = load(table().smallLeds[r]);
        s[7] = load(table().flagsTX[2 * r + 1]);
    }
    const std::int32_t address = load(table().robotAddress[r]);
    s[13] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    s[14] = static_cast<std::uint8_t>(address & 0xFF);
}

void decodeSlot(const std::uint8_t* packet, int slot, int r) {
    const std::uint8_t* s = packet + kReplySlotSize * slot;
    switch (s[0]) {
        case 3:
            storeEightWithoutFourth(s, table().proxValue[r]);
            store(table().flagsRX[r], s[15]);
            break;
        case 4:
            storeFourthAndFour(s, table().proxValue[r], table().groundValue[r]);
            store(table().accX[r], int16At(s + 11));
            store(table().accY[r], int16At(s + 13));
            store(table().tvRemote[r], s[15]);
            break;
        case 5:
            storeEightWithoutFourth(s, table().proxAmbientValue[r]);
            store(table().selector[r], s[15]);
            break;
        case 6:
            storeFourthAndFour(s, table().proxAmbientValue[r], table().groundAmbientValue[r]);
            store(table().accZ[r], int16At(s + 11));
            store(table().batteryAdc[r], static_cast<std::uint32_t>(int16At(s + 13)));
            break;
        case 7:
            store(table().leftMotSteps[r], int32At(s + 1));
            store(table().rightMotSteps[r], int32At(s + 5));
            store(table().robTheta[r], int16At(s + 9) / 10);  // C++ division truncates toward zero
            store(table().robXPos[r], int16At(s + 11));
            store(table().robYPos[r], int16At(s + 13));
            break;
        default:  // missed replies and unknown types carry nothing to decode
            break;
    }
}

}  // namespace mirevo

// Bit 7 set means zero or forward, the low seven bits are the size: 20 becomes 0x94, -20 becomes
// 0x14.
extern "C" uint8_t speed(int8_t value) {
    if (value >= 0) return static_cast<uint8_t>(value | 0x80);
    return static_cast<uint8_t>((-static_cast<int>(value)) & 0x7F);
}
