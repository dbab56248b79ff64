#include "radio/robot-wire.h"

#include <algorithm>
#include <type_traits>

namespace sim {
namespace {

// The payload of each reply type, written once: `field(at, value)` is called
// for every field with its first byte in the slot. Encoding and decoding pass
// a writer or a reader.
template <class Values, class Field>
void payloadFields(std::uint8_t type, Values& v, Field&& field) {
    static constexpr int kAllButFifth[] = {0, 1, 2, 3, 5, 6, 7};
    // A proximity or ambient reply: seven of the eight proximity values; the
    // fifth travels at the head of the ground or ambient ground reply.
    const auto allButFifth = [&](auto& prox) {
        for (int i = 0; i < 7; ++i) field(1 + 2 * i, prox[kAllButFifth[i]]);
    };
    const auto fifthAndGround = [&](auto& prox, auto& ground) {
        field(1, prox[4]);
        for (int i = 0; i < 4; ++i) field(3 + 2 * i, ground[i]);
    };
    switch (type) {
        case reply::kProximity:
            allButFifth(v.prox);
            field(15, v.status);
            break;
        case reply::kGround:
            fifthAndGround(v.prox, v.ground);
            field(11, v.accX);
            field(13, v.accY);
            field(15, v.tvRemote);
            break;
        case reply::kAmbient:
            allButFifth(v.proxAmbient);
            field(15, v.selector);
            break;
        case reply::kAmbientGround:
            fifthAndGround(v.proxAmbient, v.groundAmbient);
            field(11, v.accZ);
            field(13, v.battery);
            break;
        case reply::kOdometry:
            field(1, v.leftSteps);
            field(5, v.rightSteps);
            field(9, v.thetaTenths);
            field(11, v.xPos);
            field(13, v.yPos);
            break;
        default:
            break;
    }
}

// Multi-byte fields travel low byte first.
template <class T>
void putLittle(ReplySlot& slot, int at, T value) {
    using U = std::make_unsigned_t<T>;
    const auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) slot[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <class T>
T getLittle(const ReplySlot& slot, int at) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(slot[at + i]) << (8 * i));
    return static_cast<T>(u);
}

struct FieldWriter {
    ReplySlot& slot;
    void operator()(int at, const std::int16_t& v) const { putLittle(slot, at, v); }
    void operator()(int at, const std::int32_t& v) const { putLittle(slot, at, v); }
    void operator()(int at, const std::uint8_t& v) const { slot[at] = v; }
};

struct FieldReader {
    const ReplySlot& slot;
    void operator()(int at, std::int16_t& v) const { v = getLittle<std::int16_t>(slot, at); }
    void operator()(int at, std::int32_t& v) const { v = getLittle<std::int32_t>(slot, at); }
    void operator()(int at, std::uint8_t& v) const { v = slot[at]; }
};

}  // namespace

std::uint8_t encodeSpeedByte(int speed) {
    return speed >= 0 ? static_cast<std::uint8_t>(0x80 | speed) : static_cast<std::uint8_t>((-speed) & 0x7F);
}

int decodeSpeedByte(std::uint8_t byte) {
    const int magnitude = byte & 0x7F;
    return (byte & 0x80) != 0 ? magnitude : -magnitude;
}

void encodeCommandSlot(Packet& packet, int slot, const RobotCommand& c) {
    std::uint8_t* s = packet.data() + commandSlotStart(slot);
    std::fill(s, s + kCommandSlotSize, 0);
    s[command::kFirstFlags] = c.firstFlags;
    if (!c.sleeping()) {
        s[command::kRed] = c.red;
        s[command::kBlue] = c.blue;
        s[command::kGreen] = c.green;
        s[command::kRightSpeed] = encodeSpeedByte(c.rightSpeed);
        s[command::kLeftSpeed] = encodeSpeedByte(c.leftSpeed);
        s[command::kSmallLeds] = c.smallLeds;
        s[command::kSecondFlags] = c.secondFlags;
    }
    s[command::kAddressHigh] = static_cast<std::uint8_t>(c.address >> 8);
    s[command::kAddressLow] = static_cast<std::uint8_t>(c.address & 0xFF);
}

RobotCommand decodeCommandSlot(const Packet& packet, int slot) {
    const std::uint8_t* s = packet.data() + commandSlotStart(slot);
    RobotCommand c;
    c.slot = slot;
    c.red = s[command::kRed];
    c.blue = s[command::kBlue];
    c.green = s[command::kGreen];
    c.firstFlags = s[command::kFirstFlags];
    c.rightSpeed = decodeSpeedByte(s[command::kRightSpeed]);
    c.leftSpeed = decodeSpeedByte(s[command::kLeftSpeed]);
    c.smallLeds = s[command::kSmallLeds];
    c.secondFlags = s[command::kSecondFlags];
    c.address = slotAddress(packet, slot);
    return c;
}

std::uint16_t slotAddress(const Packet& packet, int slot) {
    const std::uint8_t* s = packet.data() + commandSlotStart(slot);
    return static_cast<std::uint16_t>((s[command::kAddressHigh] << 8) | s[command::kAddressLow]);
}

ReplySlot encodeReply(std::uint8_t type, const SensorValues& values) {
    ReplySlot slot{};
    slot[0] = type;
    payloadFields(type, values, FieldWriter{slot});
    return slot;
}

bool decodeReply(const ReplySlot& slot, SensorValues& values) {
    if (!reply::known(slot[0])) return false;
    payloadFields(slot[0], values, FieldReader{slot});
    return true;
}

ReplySlot replySlotOf(const Packet& packet, int slot) {
    ReplySlot r;
    std::copy_n(packet.begin() + replySlotStart(slot), kReplySlotSize, r.begin());
    return r;
}

void putReplySlot(Packet& packet, int slot, const ReplySlot& reply) {
    std::copy(reply.begin(), reply.end(), packet.begin() + replySlotStart(slot));
}

}  // namespace sim
