/*
 * Simulates the dongle and its robots at byte level. A command packet is split into four slots,
 * each decoded and passed to the responder, and the answers are placed in the same order in the
 * reply packet. The round-robin responder keeps one record per address under a mutex, so values
 * can be set and commands read from other threads while packets are exchanged.
 */
#include "dongle-model.h"

namespace sim {
namespace {

void put16(ReplySlot& slot, int at, std::int16_t value) {
    // Low byte first. Going through the unsigned type keeps the two's complement bits: -2 is
    // 0xFFFE, stored as FE FF.
    const auto u = static_cast<std::uint16_t>(value);
    slot[at] = static_cast<std::uint8_t>(u & 0xFF);
    slot[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

void put32(ReplySlot& slot, int at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) slot[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Seven readings (all but entry 4) at bytes 1..14.
void putSevenOfEight(ReplySlot& slot, const std::array<std::int16_t, 8>& row) {
    static constexpr int kEntries[] = {0, 1, 2, 3, 5, 6, 7};
    // Entry 5 follows entry 3 directly, at bytes 9-10. The skipped entry 4 travels in the next
    // reply type, so a full row of eight needs two replies: types 3 and 4 for prox, 5 and 6 for
    // proxAmbient.
    for (int i = 0; i < 7; ++i) put16(slot, 1 + 2 * i, row[kEntries[i]]);
}

// Entry 4 of an 8-row at bytes 1-2 and a 4-row at bytes 3..10.
void putFourthAndFour(ReplySlot& slot, const std::array<std::int16_t, 8>& eight,
                      const std::array<std::int16_t, 4>& four) {
    put16(slot, 1, eight[4]);
    // The last of the four ends at byte 10, which leaves bytes 11..14 free for the caller's two
    // 16-bit values.
    for (int i = 0; i < 4; ++i) put16(slot, 3 + 2 * i, four[i]);
}

}  // namespace

int decodeSpeedByte(std::uint8_t byte) {
    const int magnitude = byte & 0x7F;
    // A set top bit means positive: 0x94 is 20 and 0x14 is -20. Both 0x80 and 0x00 give 0.
    return (byte & 0x80) != 0 ? magnitude : -magnitude;
}

RobotCommand decodeCommandSlot(const Packet& packet, int slot) {
    // Byte 0 is the packet marker, so slots 0..3 start at bytes 1, 16, 31 and 46. The slot number
    // is not checked and must stay in that range.
    const std::uint8_t* s = packet.data() + 1 + 15 * slot;
    RobotCommand c;
    c.slot = slot;
    c.red = s[0];
    // Blue comes before green on the wire.
    c.blue = s[1];
    c.green = s[2];
    c.firstFlags = s[3];
    c.rightSpeed = decodeSpeedByte(s[4]);
    c.leftSpeed = decodeSpeedByte(s[5]);
    c.smallLeds = s[6];
    c.secondFlags = s[7];
    // The address is high byte first, unlike the values in replies: 0x01, 0x02 is 258.
    c.address = static_cast<std::uint16_t>((s[13] << 8) | s[14]);
    return c;
}

ReplySlot encodeReply(std::uint8_t type, const SensorValues& v) {
    // Starts zeroed, so bytes a type does not fill are 0, as byte 15 is for types 6 and 7. An
    // unknown type yields its number and an empty payload.
    ReplySlot slot{};
    slot[0] = type;
    switch (type) {
        case 3:
            putSevenOfEight(slot, v.prox);
            slot[15] = v.status;
            break;
        case 4:
            putFourthAndFour(slot, v.prox, v.ground);
            put16(slot, 11, v.accX);
            put16(slot, 13, v.accY);
            slot[15] = v.tvRemote;
            break;
        case 5:
            putSevenOfEight(slot, v.proxAmbient);
            slot[15] = v.selector;
            break;
        case 6:
            putFourthAndFour(slot, v.proxAmbient, v.groundAmbient);
            put16(slot, 11, v.accZ);
            put16(slot, 13, v.battery);
            break;
        case 7:
            put32(slot, 1, v.leftSteps);
            put32(slot, 5, v.rightSteps);
            put16(slot, 9, v.thetaTenths);
            put16(slot, 11, v.xPos);
            put16(slot, 13, v.yPos);
            break;
        default:
            break;
    }
    return slot;
}

void RoundRobinResponder::addRobot(std::uint16_t address, const SensorValues& values) {
    std::lock_guard lock(mutex_);
    // Adding a known address replaces only its values; its place in the reply cycle and its last
    // command remain.
    robots_[address].values = values;
}

std::optional<RobotCommand> RoundRobinResponder::lastCommand(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto it = robots_.find(address);
    if (it == robots_.end()) return std::nullopt;
    // Also empty for a known robot that has not been sent a command yet.
    return it->second.last;
}

std::optional<ReplySlot> RoundRobinResponder::reply(const RobotCommand& command) {
    std::lock_guard lock(mutex_);
    const auto it = robots_.find(command.address);
    if (it == robots_.end()) return std::nullopt;
    Robot& robot = it->second;
    robot.last = command;
    const std::uint8_t type = robot.nextType;
    // The cycle moves on with each command to this robot, not with each packet, so five commands
    // bring every type once.
    robot.nextType = type == 7 ? 3 : static_cast<std::uint8_t>(type + 1);
    return encodeReply(type, robot.values);
}

DongleModel::DongleModel(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}

Packet DongleModel::exchange(const Packet& command) {
    Packet reply{};
    if (command[0] != kPacketMarker) return reply;
    responder_->beginPacket();
    for (int k = 0; k < 4; ++k) {
        const auto slot = responder_->reply(decodeCommandSlot(command, k));
        // A silent robot's 16 bytes stay zero, which reads as reply type 0.
        if (slot) std::copy(slot->begin(), slot->end(), reply.begin() + 16 * k);
    }
    return reply;
}

}  // namespace sim
