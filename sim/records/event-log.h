// The run's event log (--event-log FILE): one JSON object a line, each the
// simulated time it happened at ("time_s") followed by what happened, written
// as it happens, under a temporary name until the run ends (FILE.gz:
// compressed). The events are in sim/records/README.md.
#pragma once

#include <cstdint>
#include <string>

#include "records/text-output.h"
#include "world/event-sink.h"

namespace sim::records {

class EventLog : public world::EventSink {
  public:
    // Creates the temporary file; false, with the reason, when it cannot.
    bool open(const std::string& path, std::string& why);
    void event(std::int64_t nanoseconds, const nlohmann::ordered_json& event) override;
    bool flush() { return out_.flush(); }
    bool close() { return out_.close(); }
    std::string error() const { return out_.error(); }
    PendingFile& file() { return out_.file(); }

    // The line of an event, with its newline.
    static std::string line(std::int64_t nanoseconds, const nlohmann::ordered_json& event);

  private:
    TextOutput out_;  // thread-safe
};

}  // namespace sim::records
