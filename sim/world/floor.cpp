#include "world/floor.h"

#include <algorithm>

namespace sim::world {

double floorGreyAt(const Arena& arena, Point p) {
    for (auto it = arena.floor.rbegin(); it != arena.floor.rend(); ++it) {
        if (!it->removed && markCovers(*it, p)) return it->grey;
    }
    return arena.floorGrey;
}

bool onCharger(const Arena& arena, Point p) {
    return std::any_of(arena.chargers.begin(), arena.chargers.end(), [&](const FloorMark& m) { return markCovers(m, p); });
}

}  // namespace sim::world
