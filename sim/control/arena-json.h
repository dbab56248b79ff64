// The arena's obstacles and floor marks as the supervisor reads them
// ("arena"): each in the world file's own form, with its name, as it is now
// (a movable obstacle where it has been pushed), so that what it shows is
// what add_obstacle and add_mark take.
#pragma once

#include <nlohmann/json.hpp>

#include "world/snapshot.h"

namespace sim::control {

// The snapshot's arena (or `began` if it carries none): "obstacles" and "marks", those removed left out.
nlohmann::json arenaJson(const world::Snapshot& snapshot, const world::Arena& began);

}  // namespace sim::control
