// Where what happens in a run goes, with the simulated time it happened at:
// the contacts the world's bodies make and end, and the scenario's events
// (the launcher's --event-log writes them, one JSON object a line).
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace sim::world {

class EventSink {
  public:
    virtual ~EventSink() = default;
    // One event at `nanoseconds` of simulated time. `event` is a JSON object
    // whose "event" member names what happened ("contact_start", "place", ...);
    // its other members say what took part. Events come in order of time.
    // Safe from any thread.
    virtual void event(std::int64_t nanoseconds, const nlohmann::ordered_json& event) = 0;
};

}  // namespace sim::world
