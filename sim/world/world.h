// The simulated world: an arena with walls, obstacles and a floor, and up to
// 100 round two-wheeled robots that drive, collide and sense in it. Contacts
// and ray casts come from Box2D; the interface is in mm and radians.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "world/command.h"
#include "world/scenario-event.h"
#include "world/sensors.h"
#include "world/snapshot.h"
#include "world/world-file.h"

namespace sim::world {

class StepObserver;

// An action as it took effect, for the recording and the supervisor.
struct AppliedAction {
    std::int64_t nanoseconds = 0;  // the world's time: between the step that ended there and the next
    WorldAction action;
    int event = -1;  // the world file's event that did it; -1: a supervisor's
    bool duringStep = false;  // at the end of a step, before what follows it sees the world (scheduled, an event)
};

// Who did it, as the supervisor and the event log name it: "event N" or "supervisor".
inline std::string sourceOf(const AppliedAction& applied) {
    return applied.event >= 0 ? "event " + std::to_string(applied.event) : std::string("supervisor");
}

struct WorldOptions {
    bool noise = false;  // sensor noise and odometry drift
    unsigned seed = 1;   // with each robot's address, keys its noise (and a random start)
    StartPlacement placement{};  // where robots without a position go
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
    // Adds the robots of a run. Laid out at random, those with a position come
    // first and the rest must fit the room (std::invalid_argument otherwise);
    // else in the order given.
    void addRobots(const std::vector<RobotPlacement>& placements);
    void step(double seconds);  // advance simulated time
    double time() const;        // simulated seconds since the start
    const Arena& arena() const;
    Snapshot snapshot() const;
    // From now on the observer sees the world after every substep, starting
    // with the world as it is now; nullptr ends that.
    void observe(std::shared_ptr<StepObserver> observer);
    // Does the action now, between two steps; false, with why, for an unknown
    // robot or a place where it does not fit (and then nothing changes).
    bool apply(const WorldAction& action, std::string& why);
    // Does the action at the end of the first step that reaches `nanoseconds`;
    // false, with why, for a time already passed or an unknown robot.
    bool schedule(std::int64_t nanoseconds, const WorldAction& action, std::string& why);
    // The world file's events, checked at the end of every step from now on.
    void setEvents(std::vector<ScenarioEvent> events);
    // Told of every action that takes effect, with the world locked, on the
    // thread that applies it: it must not call the world back.
    void onAction(std::function<void(const AppliedAction&)> listener);
    // With the robots' noiseless readings, as a step observer's snapshots have them.
    Snapshot snapshotWithReadings() const;
    // For tests and the launcher: set a robot's selector / TV remote value.
    void setSelector(std::uint16_t address, std::uint8_t value);
    void setTvRemote(std::uint16_t address, std::uint8_t value);

    // A command packet reached the robots (the snapshots count them).
    void countPacket();
    std::uint64_t packets() const;  // so far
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
