// What lies on the arena's floor at a point: its grey level and charger zones.
#pragma once

#include "world/arena.h"

namespace sim::world {

// The grey level under p: the last floor mark that covers it, else the arena's floor.
double floorGreyAt(const Arena& arena, Point p);
bool onCharger(const Arena& arena, Point p);

}  // namespace sim::world
