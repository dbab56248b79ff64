// The simulated world: an arena with walls, obstacles and a floor, and up to
// 100 round two-wheeled robots that drive, collide and sense in it. Contacts
// and ray casts come from Box2D; the interface is in mm and radians.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "radio/dongle-model.h"
#include "world/snapshot.h"
#include "world/world-file.h"

namespace sim::world {

class StepObserver;

struct WorldOptions {
    bool noise = false;  // sensor noise and odometry drift
    double loss = 0.0;   // probability 0..1 that a reply is lost
    unsigned seed = 1;
};

class World {  // thread-safe: every member may be called from any thread
  public:
    World(const Arena& arena, const WorldOptions& options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Adds a robot; position absent: placed without overlap. Throws std::invalid_argument
    // for a duplicate address, a robot that does not fit, or more than 100 robots.
    void addRobot(const RobotPlacement& placement);
    void step(double seconds);  // advance simulated time
    double time() const;        // simulated seconds since the start
    const Arena& arena() const;
    Snapshot snapshot() const;
    // From now on the observer sees the world after every substep, starting
    // with the world as it is now; nullptr ends that.
    void observe(std::shared_ptr<StepObserver> observer);
    // For tests and the launcher: set a robot's selector / TV remote value.
    void setSelector(std::uint16_t address, std::uint8_t value);
    void setTvRemote(std::uint16_t address, std::uint8_t value);

    // A command packet goes out to the robots; the respond() calls for its slots follow.
    void beginPacket();
    // The robot's side of one command slot: takes the commands, counts the
    // packet and answers with its next reply type (3..7 in turn); nullopt when
    // no such robot exists, it sleeps, its reply is lost, or it already
    // answered this packet in an earlier slot (a robot answers a packet once).
    std::optional<ReplySlot> respond(const RobotCommand& command);
    // Everything the robot would report now (for tests and tools); nullopt for an unknown
    // address. With noise on, a first reading in a step draws from the noise generator.
    std::optional<SensorValues> sensors(std::uint16_t address) const;
    std::size_t robotCount() const;

  private:
    struct Impl;
    const Arena arena_;
    mutable std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim::world
