// The packets as the robots' side reads and writes them: the layout of the
// 64-byte command packet and the 64-byte reply packet, with all four
// directions (encode and decode, command and reply). Plain C++; it knows
// nothing of the PC library's code, which keeps its own copy of the layout.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

inline constexpr int kPacketSize = 64;
inline constexpr int kSlotsPerPacket = 4;
inline constexpr std::uint8_t kPacketMarker = 0x27;  // byte 0 of every command packet
inline constexpr int kCommandSlotSize = 15;          // command slot k starts at byte 1 + 15 k
inline constexpr int kReplySlotSize = 16;            // reply slot k starts at byte 16 k

using Packet = std::array<std::uint8_t, kPacketSize>;
using ReplySlot = std::array<std::uint8_t, kReplySlotSize>;  // byte 0 the reply type, 1..15 the payload

constexpr int commandSlotStart(int slot) { return 1 + kCommandSlotSize * slot; }
constexpr int replySlotStart(int slot) { return kReplySlotSize * slot; }

// Offsets within a command slot.
namespace command {
inline constexpr int kRed = 0, kBlue = 1, kGreen = 2;  // blue before green
inline constexpr int kFirstFlags = 3;
inline constexpr int kRightSpeed = 4, kLeftSpeed = 5;  // right before left
inline constexpr int kSmallLeds = 6;
inline constexpr int kSecondFlags = 7;
inline constexpr int kAddressHigh = 13, kAddressLow = 14;
}  // namespace command

// Bits of the first flag byte.
namespace flag {
inline constexpr std::uint8_t kBackIr = 0x01;
inline constexpr std::uint8_t kFrontIrs = 0x02;
inline constexpr std::uint8_t kTvRemote = 0x04;
inline constexpr std::uint8_t kSleep = 0x08;
inline constexpr std::uint8_t kCalibrateSensors = 0x10;
inline constexpr std::uint8_t kObstacleAvoidance = 0x40;
inline constexpr std::uint8_t kCliffAvoidance = 0x80;
// Bit of the second flag byte.
inline constexpr std::uint8_t kCalibrateOdometry = 0x01;
}  // namespace flag

// Bits of the status byte of a proximity reply.
namespace status {
inline constexpr std::uint8_t kCharging = 0x01;
inline constexpr std::uint8_t kButtonPressed = 0x02;
inline constexpr std::uint8_t kCharged = 0x04;
}  // namespace status

// Reply types; below kProximity a slot is a missed reply, above kOdometry it has no known payload.
namespace reply {
inline constexpr std::uint8_t kProximity = 3;      // proximity and status
inline constexpr std::uint8_t kGround = 4;         // fifth proximity, ground, accelerometer x and y, TV remote
inline constexpr std::uint8_t kAmbient = 5;        // ambient proximity and selector
inline constexpr std::uint8_t kAmbientGround = 6;  // fifth ambient proximity, ambient ground, accelerometer z, battery
inline constexpr std::uint8_t kOdometry = 7;       // motor steps and odometry
constexpr bool known(std::uint8_t type) { return type >= kProximity && type <= kOdometry; }
constexpr std::uint8_t next(std::uint8_t type) {  // the round of types a robot answers with
    return type == kOdometry ? kProximity : static_cast<std::uint8_t>(type + 1);
}
}  // namespace reply

// One robot's commands, as its 15-byte slot carries them.
struct RobotCommand {
    int slot = 0;
    std::uint16_t address = 0;
    std::uint8_t red = 0, blue = 0, green = 0;
    std::uint8_t firstFlags = 0, secondFlags = 0;
    int leftSpeed = 0, rightSpeed = 0;  // -127..127
    std::uint8_t smallLeds = 0;

    bool sleeping() const { return (firstFlags & flag::kSleep) != 0; }
    bool operator==(const RobotCommand&) const = default;
};

// Everything a robot can report.
struct SensorValues {
    std::array<std::int16_t, 8> prox{}, proxAmbient{};
    std::array<std::int16_t, 4> ground{}, groundAmbient{};
    std::int16_t accX = 0, accY = 0, accZ = 0;
    std::int16_t battery = 0;
    std::uint8_t selector = 0, tvRemote = 0, status = 0;
    std::int16_t thetaTenths = 0, xPos = 0, yPos = 0;  // heading in tenths of a degree
    std::int32_t leftSteps = 0, rightSteps = 0;
};

// Sign-and-magnitude speed byte: bit 7 set for 0..127, clear for negative speeds.
std::uint8_t encodeSpeedByte(int speed);
int decodeSpeedByte(std::uint8_t byte);

// Writes command slot `slot` in the form the PC side sends: the sleep form
// (first flag byte and address only) when the sleep bit is set. Every byte of the slot is written.
void encodeCommandSlot(Packet& packet, int slot, const RobotCommand& command);
RobotCommand decodeCommandSlot(const Packet& packet, int slot);
// The robot address in command slot `slot`, high byte first on the wire.
std::uint16_t slotAddress(const Packet& packet, int slot);

// One reply slot of the given type (3..7) from a robot's values; other types carry no payload.
ReplySlot encodeReply(std::uint8_t type, const SensorValues& values);
// Stores the fields of a reply of a known type into `values`, leaving the other
// fields as they were; false (nothing stored) for a missed or unknown reply.
bool decodeReply(const ReplySlot& slot, SensorValues& values);

ReplySlot replySlotOf(const Packet& packet, int slot);
void putReplySlot(Packet& packet, int slot, const ReplySlot& reply);

}  // namespace sim
