#include "records/event-log.h"

namespace sim::records {

bool EventLog::open(const std::string& path, std::string& why) { return out_.open(path, why); }

std::string EventLog::line(std::int64_t nanoseconds, const nlohmann::ordered_json& event) {
    // Whole nanoseconds over 1e9: the double nearest the time, which prints in as few digits as it needs.
    nlohmann::ordered_json line{{"time_s", static_cast<double>(nanoseconds) / 1e9}};
    if (event.is_object()) {
        for (const auto& [key, value] : event.items()) {
            if (key != "time_s") line[key] = value;
        }
    } else {
        line["event"] = event;  // a bare name
    }
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void EventLog::event(std::int64_t nanoseconds, const nlohmann::ordered_json& event) {
    out_.write(line(nanoseconds, event));
}

}  // namespace sim::records
