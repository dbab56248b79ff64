// The run's log: one CSV row per robot per sample of simulated time, with the
// robot's true pose in the arena's frame, what it was commanded, what its
// sensors read and what it touches; then one per movable object, its pose.
// The columns are in sim/records/README.md.
#pragma once

#include <string>

#include "records/text-output.h"
#include "world/snapshot.h"

namespace sim::records {

class RunLog {
  public:
    // Creates the file and writes the header row; false, with the reason, when it cannot.
    bool open(const std::string& path, std::string& why);
    // One row per robot, then one per movable object; the snapshot carries the readings.
    void write(const world::Snapshot& snapshot);
    bool flush() { return out_.flush(); }
    bool close() { return out_.close(); }
    std::string error() const { return out_.error(); }
    PendingFile& file() { return out_.file(); }

    static std::string header();
    static std::string row(double time, const world::RobotState& robot);
    static std::string row(double time, const world::ObjectState& object);

  private:
    TextOutput out_;
};

}  // namespace sim::records
