// The robots' side of the radio link, as the dongle and the robots' firmware
// see it: one 64-byte command packet in, one 64-byte reply packet out.
// Plain C++ with no USB and no knowledge of the PC library's code; the
// packets' layout is robot-wire.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "radio/robot-wire.h"

namespace sim {

// Decides each robot's reply; nullopt means the robot does not answer (type 0).
class Responder {
  public:
    virtual ~Responder() = default;
    // Every command packet the dongle takes, before it goes out (for a recording of the run).
    virtual void received(const Packet&) {}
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
        std::uint8_t nextType = reply::kProximity;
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
