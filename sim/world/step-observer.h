// Something that follows a run on the world's own time (the launcher's log and
// metrics): the world shows it the robots after every substep, whatever steps
// the world (command packets under --lockstep, the real-time stepper, a
// simulated clock), so that what it sees depends on simulated time alone.
#pragma once

#include <cstdint>

#include "world/snapshot.h"

namespace sim::world {

class StepObserver {
  public:
    virtual ~StepObserver() = default;
    // Whether the snapshot at `nanoseconds` of simulated time should carry the
    // robots' sensor readings.
    virtual bool wantsReadings(std::int64_t nanoseconds) const = 0;
    // Called with the world locked, on the thread that steps it: it must not
    // call the world back.
    virtual void observe(const Snapshot& snapshot) = 0;
};

}  // namespace sim::world
