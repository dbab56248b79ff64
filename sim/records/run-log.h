// The run's log: one CSV row per robot per sample of simulated time, with the
// robot's true pose in the arena's frame, what it was commanded, what its
// sensors read and what it touches. The columns are in sim/data/README.md.
#pragma once

#include <string>

#include "records/text-output.h"
#include "world/snapshot.h"

namespace sim::records {

class RunLog {
  public:
    // Creates the file and writes the header row; false, with the reason, when it cannot.
    bool open(const std::string& path, std::string& why);
    // One row per robot; the snapshot carries the readings.
    void write(const world::Snapshot& snapshot);
    bool close(std::string& why) { return out_.close(why); }

    static std::string header();
    static std::string row(double time, const world::RobotState& robot);

  private:
    TextOutput out_;
};

}  // namespace sim::records
