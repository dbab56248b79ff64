// The robots' side of the radio link, as the dongle and the robots' firmware
// see it: one 64-byte command packet in, one 64-byte reply packet out.
// Plain C++ with no USB and no knowledge of the PC library's code.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sim {

using Packet = std::array<std::uint8_t, 64>;
using ReplySlot = std::array<std::uint8_t, 16>;  // byte 0 the reply type, 1..15 the payload

inline constexpr std::uint8_t kPacketMarker = 0x27;

// One robot's commands, decoded from its 15-byte slot the way its firmware reads them.
struct RobotCommand {
    int slot = 0;
    std::uint16_t address = 0;
    std::uint8_t red = 0, blue = 0, green = 0;
    std::uint8_t firstFlags = 0, secondFlags = 0;
    int leftSpeed = 0, rightSpeed = 0;  // -127..127
    std::uint8_t smallLeds = 0;

    bool sleeping() const { return (firstFlags & 0x08) != 0; }
};

RobotCommand decodeCommandSlot(const Packet& packet, int slot);
// Sign-and-magnitude speed byte as a robot reads it.
int decodeSpeedByte(std::uint8_t byte);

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

// Encodes one reply slot of the given type (3..7) from a robot's values.
ReplySlot encodeReply(std::uint8_t type, const SensorValues& values);

// Decides each robot's reply; nullopt means the robot does not answer (type 0).
class Responder {
  public:
    virtual ~Responder() = default;
    // A command packet arrives; reply() follows for each of its four slots.
    virtual void beginPacket() {}
    virtual std::optional<ReplySlot> reply(const RobotCommand& command) = 0;
};

// Answers each known address with reply types 3, 4, 5, 6, 7 in turn from values
// it holds; unknown addresses stay silent.
class RoundRobinResponder : public Responder {
  public:
    void addRobot(std::uint16_t address, const SensorValues& values = {});
    std::optional<RobotCommand> lastCommand(std::uint16_t address) const;
    std::optional<ReplySlot> reply(const RobotCommand& command) override;

  private:
    struct Robot {
        SensorValues values;
        std::uint8_t nextType = 3;
        std::optional<RobotCommand> last;
    };
    mutable std::mutex mutex_;
    std::map<std::uint16_t, Robot> robots_;
};

// The dongle: relays a command packet to the four robots of its slots and
// gathers their replies. A packet without the marker gets an all-silent reply.
class DongleModel {
  public:
    explicit DongleModel(std::shared_ptr<Responder> responder);
    Packet exchange(const Packet& command);

  private:
    std::shared_ptr<Responder> responder_;
};

}  // namespace sim
