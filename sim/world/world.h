// The simulated world: an arena with walls, obstacles and a floor, and up to
// 100 round two-wheeled robots that drive, collide and sense in it. Contacts
// and ray casts come from Box2D; the interface is in mm and radians.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "world/command.h"
#include "world/sensors.h"
#include "world/snapshot.h"
#include "world/world-file.h"

namespace sim::world {

class StepObserver;

struct WorldOptions {
    bool noise = false;  // sensor noise and odometry drift
    unsigned seed = 1;   // with each robot's address, keys its noise
};

// How much of what a robot senses goes with a command it takes: a reply
// carries some of it, and only that is read (each part at most once per substep).
struct Report {
    bool odometry = false;       // its odometry, wheel steps and switches, which read no sensor
    std::uint8_t proximity = 0;  // the proximity sensors' readings, bit s for sensor s
    bool ambient = false;        // the ring's ambient light
    bool ground = false;         // the ground sensors' readings
    bool groundAmbient = false;  // and their ambient light
    bool motion = false;         // the accelerometer and the battery

    static const Report Nothing, Odometry, Everything;
    bool operator==(const Report&) const = default;
};
inline constexpr Report Report::Nothing{};
inline constexpr Report Report::Odometry{.odometry = true};
inline constexpr Report Report::Everything{true, 0xFF, true, true, true, true};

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

    // A command packet reached the robots (the snapshots count them).
    void countPacket();
    // The robot takes its latest command and gives what it senses now, as much
    // as `report` asks (all zero for Report::Nothing; the parts not asked for as
    // they were last read); nullopt, with nothing
    // taken, for an unknown address. With noise on, a reading's noise comes from
    // the robot's own stream for the substep (world/noise-stream.h): the same
    // whichever other robots there are and however often it is read.
    std::optional<Sensors> command(std::uint16_t address, const Command& command, Report report);
    // What the robot's radio has counted, for the snapshots; ignored for an unknown address.
    void tally(std::uint16_t address, const RadioTally& tally);
    // Everything the robot would report now (for tests and tools); nullopt for an unknown
    // address. Its noise is command()'s for the same substep.
    std::optional<Sensors> sensors(std::uint16_t address) const;
    std::size_t robotCount() const;

  private:
    struct Impl;
    const Arena arena_;
    mutable std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim::world
