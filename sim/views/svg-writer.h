// A picture of a run as SVG: the arena (walls, obstacles, floor shades,
// chargers), each robot's path (in a colour of its own, the colour its LED had
// at the time, or the time along the run; thinner and translucent for a
// swarm), its start pose (hollow) and end pose (filled), each with a heading
// tick, and a legend with the duration, the number of robots and the key. Each
// robot's path is one group <g class="robot-path" data-address="ADDRESS"> with
// a <title>.
#pragma once

#include <cstddef>
#include <string>

#include "views/trace.h"
#include "world/arena.h"

namespace sim::views {

enum class PathColour {
    Automatic,  // by robot with more than kFewRobots robots, by LED otherwise
    Robot,
    Led,
    Time,
};
inline constexpr std::size_t kFewRobots = 4;

// The arena as the trace saw it last (with the obstacles and floor marks
// changed during the run, and the obstacles that were gone or moved since as
// dashed outlines), else `arena`.
std::string renderSvg(const world::Arena& arena, const Trace& trace, PathColour colour = PathColour::Automatic);

}  // namespace sim::views
