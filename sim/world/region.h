// A rectangle of the arena, its sides along the axes: where robots may start
// ("placement") or what a robot may enter.
#pragma once

#include "world/arena.h"

namespace sim::world {

struct Region {
    double x = 0, y = 0, width = 0, height = 0;  // mm; x, y: the lower-left corner
    bool holds(Point p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

}  // namespace sim::world
