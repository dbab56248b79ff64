#include "records/contact-events.h"

#include <nlohmann/json.hpp>


namespace sim::records {
namespace {

using nlohmann::ordered_json;
using world::Touch;

ordered_json body(const Touch& t) {
    static const char* const walls[] = {"bottom", "top", "left", "right"};
    switch (t.kind) {
        case Touch::Kind::Wall: return {{"wall", walls[t.which & 3]}};
        case Touch::Kind::Obstacle: return {{"obstacle", t.which}};
        case Touch::Kind::Object: return {{"object", t.which}};
        case Touch::Kind::Robot: break;
    }
    return {{"robot", t.which}};
}

}  // namespace

void ContactEvents::observe(const world::Snapshot& snapshot) {
    std::map<Contact, std::int64_t> now;
    for (const world::RobotState& r : snapshot.robots) {
        for (const Touch& t : r.touches) {
            if (t.kind == Touch::Kind::Robot && t.which < r.address) continue;  // told under the other robot
            const Contact c{r.address, t};
            const auto open = open_.find(c);
            now.emplace(c, open != open_.end() ? open->second : snapshot.nanoseconds);
        }
    }
    for (const auto& [c, since] : open_) {
        if (now.count(c) != 0) continue;
        sink_.event(snapshot.nanoseconds, ordered_json{{"event", "contact_end"},
                                                       {"robot", c.first},
                                                       {"with", body(c.second)},
                                                       {"duration_s", static_cast<double>(snapshot.nanoseconds - since) / 1e9}});
    }
    for (const auto& [c, since] : now) {
        if (open_.count(c) != 0) continue;
        sink_.event(snapshot.nanoseconds, ordered_json{{"event", "contact_start"}, {"robot", c.first}, {"with", body(c.second)}});
    }
    open_ = std::move(now);
}

}  // namespace sim::records
