// What a run simulates and the one line that tells the user so before the
// program starts: "mirevo-sim: simulating 3 robots at addresses 1-3 in room (lockstep)".
#pragma once

#include <string>
#include <vector>

#include "launcher/options.h"
#include "world/world-file.h"

namespace sim::launcher {

// The robots to simulate: the addresses asked for, placed as the world file
// says where it names them; otherwise the world file's robots, or one at address 1.
std::vector<world::RobotPlacement> placements(const Options& options, const world::WorldFile& file);

std::string describe(const Options& options, const std::vector<world::RobotPlacement>& robots,
                     const world::Arena& arena);

// How time runs, for the live view: "real time", "lockstep", "speed 10", "speed max".
std::string timeMode(const Options& options);

}  // namespace sim::launcher
