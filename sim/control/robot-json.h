// A robot's state as the supervisor reads it (docs/supervisor.md): its true
// pose in the arena's frame, in mm and degrees, what it is commanded and
// touches, its readings without noise and what it last reported.
#pragma once

#include <nlohmann/json.hpp>

#include "world/snapshot.h"

namespace sim::control {

nlohmann::json robotJson(const world::RobotState& robot);
// The time of a snapshot, and its robots if `withRobots`.
nlohmann::json snapshotJson(const world::Snapshot& snapshot, bool withRobots);

}  // namespace sim::control
