// A picture of a run as SVG: the arena (walls, obstacles, floor shades,
// chargers), each robot's path in the colour its LED had at the time, its start
// pose (hollow) and end pose (filled), each with a heading tick, and a legend
// with the duration and the number of robots. Each robot's path is one group
// <g class="robot-path" data-address="ADDRESS">.
#pragma once

#include <string>

#include "pictures/trace.h"
#include "world/arena.h"

namespace sim::pictures {

std::string renderSvg(const world::Arena& arena, const Trace& trace);

// Writes the picture to path; false with a message in error if it cannot.
bool writeSvg(const std::string& path, const world::Arena& arena, const Trace& trace, std::string& error);

}  // namespace sim::pictures
