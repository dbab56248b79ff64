// The seam between the dongle and the robots behind it: the dongle hands on
// each command packet's slots, a responder answers for the robot of each.
#pragma once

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
    // The packet is answered (after received(), and any beginPacket() and reply()).
    virtual void endPacket() {}
};

}  // namespace sim
