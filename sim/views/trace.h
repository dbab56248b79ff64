// The robots' paths through a run, and the movable objects', gathered from
// snapshots of the world for the picture drawn at exit. A sample is kept when a robot has moved a little or its
// LED colour changed, so a robot that stands still costs nothing; samples on a
// straight stretch are merged into one segment (none strays more than half a
// millimetre from it); a path that grows long is thinned, so memory stays
// bounded however long the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "views/led-colour.h"
#include "world/snapshot.h"

namespace sim::views {

struct TraceSample {
    double time = 0;
    world::Point position;
    double heading = 0;
    Rgb colour;
};

struct RobotTrace {
    std::uint16_t address = 0;
    double radius = world::scale::kBodyRadius;  // mm
    std::vector<TraceSample> samples;  // in time order; the first is the start pose
    TraceSample last;                  // the latest pose seen, kept even when not sampled
    bool touched = false;              // touched a wall or obstacle at some time
};

class Trace {
  public:
    // minStep: mm a robot must move before a new sample is kept.
    explicit Trace(double minStep = 2.0, std::size_t maxSamplesPerRobot = 20000);

    void record(const world::Snapshot& snapshot);

    // Robots in order of address.
    std::vector<const RobotTrace*> robots() const;
    // The movable obstacles where they were last seen, in the arena's order.
    const std::vector<world::ObjectState>& objects() const { return objects_; }
    // The path of a movable obstacle's centre (its index in the arena's obstacles),
    // sampled and thinned as a robot's; empty for one never seen.
    std::vector<world::Point> objectPath(std::size_t obstacle) const;
    double startTime() const { return startTime_; }
    double endTime() const { return endTime_; }
    bool empty() const { return robots_.empty(); }

  private:
    struct Entry {
        RobotTrace trace;
        double minStep = 0;
        std::vector<world::Point> merged;  // positions merged into the last segment
    };
    void add(Entry& entry, const TraceSample& sample);
    // Takes a new pose of a robot or object: its first, or one far enough on (or in another colour).
    void follow(Entry& entry, bool isNew, const TraceSample& sample);
    void thin(Entry& entry);

    double minStep_;
    std::size_t maxSamples_;
    double startTime_ = 0, endTime_ = 0;
    bool started_ = false;
    std::map<std::uint16_t, Entry> robots_;
    std::vector<world::ObjectState> objects_;
    std::map<std::size_t, Entry> objectPaths_;  // by the object's index in the arena's obstacles
};

}  // namespace sim::views
