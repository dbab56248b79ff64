// A scenario event of the world file ("events"): at a simulated time, or when
// a robot's centre enters a region, the world does one action (world-action.h).
// Each event happens once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "world/region.h"
#include "world/world-action.h"

namespace sim::world {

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
