/*
 * Plain geometry on the arena's data: the distance from a point to a segment, and built on it the
 * test whether a floor mark covers a point.
 */
#include "world/arena.h"

#include <algorithm>
#include <cmath>

namespace sim::world {

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // Position of the nearest point along the segment, 0 at a and 1 at b; equal end points give 0
    // instead of a division by zero. For p (12, 3) and a segment from (0, 0) to (10, 0), 1.2 is
    // clamped to 1.
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool markCovers(const FloorMark& mark, Point p, MarkSlack slack) {
    const double round = std::min(slack.x, slack.y);
    switch (mark.kind) {
        case FloorMark::Kind::Rect:
            return std::abs(p.x - mark.center.x) <= mark.width / 2 + slack.x &&
                   std::abs(p.y - mark.center.y) <= mark.height / 2 + slack.y;
        case FloorMark::Kind::Circle:
            return std::hypot(p.x - mark.center.x, p.y - mark.center.y) <= mark.radius + round;
        case FloorMark::Kind::Line:
            // A line with fewer than two points covers nothing.
            for (std::size_t i = 1; i < mark.points.size(); ++i) {
                if (distanceToSegment(p, mark.points[i - 1], mark.points[i]) <= mark.lineWidth / 2 + round) return true;
            }
            return false;
    }
    return false;
}

}  // namespace sim::world
