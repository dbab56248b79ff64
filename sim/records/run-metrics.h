// What a run amounted to, per robot, per movable object and for the run,
// gathered from every substep of the world: distance travelled, the share of
// the arena's 100 mm cells visited, contacts with walls, obstacles and other
// robots (how many, how long), time stuck, battery used; an object's start and
// end, how far robots pushed it and which, and the named floor regions (a
// nest) it lies in. Written as JSON at the end; the keys are in
// sim/records/README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "world/arena.h"
#include "world/snapshot.h"

namespace sim::records {

inline constexpr double kCellSize = 100;  // mm
// Commanded to move, a robot whose wheels cover less than this share of what
// they were asked for over the ground is stuck.
inline constexpr double kStuckShare = 0.25;
// An object whose centre travelled at least this far was moved (a robot that
// brushes past one nudges it less).
inline constexpr double kMovedDistance = 5;  // mm

struct RunFacts {  // what the launcher knows of the run
    std::string world;
    unsigned seed = 1;
    bool noise = false, lockstep = false;
    double loss = 0;
};

class RunMetrics {
  public:
    explicit RunMetrics(const world::Arena& arena);

    void add(const world::Snapshot& snapshot);
    // The JSON document, two-space indented, with a newline at the end.
    std::string json(const RunFacts& facts) const;

  private:
    struct Contact {
        std::uint64_t count = 0;
        std::int64_t nanoseconds = 0;
        bool now = false;
        void add(bool touching, std::int64_t dt);
    };
    struct Robot {
        world::Point last;
        double distance = 0, batteryUsed = 0, lastBattery = 0;
        std::vector<bool> visited;
        std::uint64_t cellsVisited = 0;
        Contact walls, obstacles, robots;
        std::int64_t stuck = 0;
        std::uint64_t commands = 0, replies = 0, lost = 0;
    };
    struct Object {
        world::ObjectState start, last;
        double distance = 0, turned = 0;  // mm, rad
        Contact robots;
        std::vector<std::uint16_t> pushers;  // the robots that touched it, ascending
        bool present = false, touchedNow = false;  // in the world, and touched by a robot, at this step
    };
    void visit(Robot& robot, world::Point at);
    void addObjects(const world::Snapshot& snapshot, std::int64_t dt);
    // The named regions that hold p, in the order the world file first names them.
    std::vector<std::string> regionsAt(world::Point p) const;

    std::vector<world::FloorMark> namedMarks_;  // the floor marks with a name
    std::vector<std::string> regions_;          // their names, each once
    std::vector<world::Obstacle> obstacles_;    // the world file's, fixed and movable
    int columns_, rows_;
    std::int64_t start_ = 0, last_ = 0;
    bool started_ = false;
    std::uint64_t packets_ = 0, firstPackets_ = 0;
    std::map<std::uint16_t, Robot> robots_;
    std::map<std::size_t, Object> objects_;  // by their index in the world file's obstacles
};

}  // namespace sim::records
