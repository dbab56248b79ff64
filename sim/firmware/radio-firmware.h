// The robots' radio firmware: what each robot does with its slot of a command
// packet before the world sees it. It answers a packet once (in its first slot
// of it), stays silent while asleep, turns the slot's flag bytes into the
// world's command (a calibration request counts when its bit rises), answers
// with the next reply type of its round (3..7 in turn), and loses a reply with
// the run's probability, drawn from the robot's own stream: whether its n-th
// answer is lost depends only on the seed, its address and n.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "radio/robot-wire.h"
#include "world/world.h"

namespace sim::firmware {

struct RadioOptions {
    double loss = 0.0;  // probability 0..1 that a reply is lost
    unsigned seed = 1;
};

class RadioFirmware {  // thread-safe
  public:
    RadioFirmware(world::World& world, const RadioOptions& options);

    // A command packet goes out to the robots; the respond() calls for its slots follow.
    void beginPacket();
    // One command slot: nullopt when no such robot exists, it sleeps, its reply
    // is lost, or it already answered this packet in an earlier slot.
    std::optional<ReplySlot> respond(const RobotCommand& command);

  private:
    struct Robot {
        std::uint8_t nextType = reply::kProximity;
        std::uint64_t lastPacket = 0;  // the packet it last heard; 0 before any
        std::optional<RobotCommand> last;  // the latest command heard
        world::RadioTally tally;
        SensorValues received;  // as the PC side decodes its replies
    };

    world::World& world_;
    const double loss_;
    const unsigned seed_;
    std::mutex mutex_;
    std::uint64_t packets_ = 0;     // guarded by mutex_: command packets begun so far
    std::map<std::uint16_t, Robot> robots_;  // guarded by mutex_
};

// The world's command for a slot, after the robot's command before it (none before the first).
world::Command worldCommand(const RobotCommand& command, const std::optional<RobotCommand>& before);
// What the world must read for a reply of `type`: the parts of the robot's sensing it carries.
world::Report readingsFor(std::uint8_t type);
// A robot's sensing in the form its replies carry, and back.
SensorValues sensorValues(const world::Sensors& sensed);
world::Sensors worldSensors(const SensorValues& values);

}  // namespace sim::firmware
