// The contacts of a run as events: after every substep, each body a robot
// starts or stops touching (a wall, an obstacle, another robot), so that a
// contact too short for the log's rows is still told. Two robots' contact is
// one event, under the lower address. The metrics count contacts from the same
// substeps (records/run-metrics.h), so the two agree.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "world/event-sink.h"
#include "world/snapshot.h"

namespace sim::records {

class ContactEvents {
  public:
    explicit ContactEvents(world::EventSink& sink) : sink_(sink) {}
    void observe(const world::Snapshot& snapshot);

  private:
    using Contact = std::pair<std::uint16_t, world::Touch>;  // the robot, what it touches
    world::EventSink& sink_;
    std::map<Contact, std::int64_t> open_;  // when each contact began, ns
};

}  // namespace sim::records
