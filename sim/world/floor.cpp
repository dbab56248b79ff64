#include "world/floor.h"

#include <algorithm>
#include <cmath>

namespace sim::world {
namespace {

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

bool markCovers(const FloorMark& mark, Point p) {
    switch (mark.kind) {
        case FloorMark::Kind::Rect:
            return std::abs(p.x - mark.center.x) <= mark.width / 2 && std::abs(p.y - mark.center.y) <= mark.height / 2;
        case FloorMark::Kind::Circle:
            return std::hypot(p.x - mark.center.x, p.y - mark.center.y) <= mark.radius;
        case FloorMark::Kind::Line:
            for (std::size_t i = 1; i < mark.points.size(); ++i) {
                if (distanceToSegment(p, mark.points[i - 1], mark.points[i]) <= mark.lineWidth / 2) return true;
            }
            return false;
    }
    return false;
}

double floorGreyAt(const Arena& arena, Point p) {
    for (auto it = arena.floor.rbegin(); it != arena.floor.rend(); ++it) {
        if (markCovers(*it, p)) return it->grey;
    }
    return arena.floorGrey;
}

bool onCharger(const Arena& arena, Point p) {
    return std::any_of(arena.chargers.begin(), arena.chargers.end(), [&](const FloorMark& m) { return markCovers(m, p); });
}

}  // namespace sim::world
