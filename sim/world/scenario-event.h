// A scenario event of the world file ("events"): at a simulated time, or when
// a robot's centre enters a region, the world does one action (world-action.h).
// Each event happens once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "world/world-action.h"

namespace sim::world {

struct Region {
    double x = 0, y = 0, width = 0, height = 0;  // mm; x, y: the lower-left corner
    bool holds(Point p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

struct ScenarioEvent {
    std::optional<std::int64_t> at;  // simulated ns
    struct Entry {
        std::uint16_t address = 0;
        Region region;
    };
    std::optional<Entry> when;  // exactly one of `at` and `when`
    WorldAction action;
};

}  // namespace sim::world
