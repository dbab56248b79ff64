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

Point anchorOf(const Obstacle& o) {
    if (o.kind != Obstacle::Kind::Segment) return o.center;
    return {(o.from.x + o.to.x) / 2, (o.from.y + o.to.y) / 2};
}

Point anchorOf(const FloorMark& m) { return m.kind == FloorMark::Kind::Line ? m.points.front() : m.center; }

double angleOf(const Obstacle& o) {
    return o.kind == Obstacle::Kind::Segment ? std::atan2(o.to.y - o.from.y, o.to.x - o.from.x) : o.angle;
}

Obstacle movedTo(const Obstacle& o, Point to, double angle) {
    Obstacle moved = o;
    if (o.kind != Obstacle::Kind::Segment) {
        moved.center = to;
        moved.angle = angle;
        return moved;
    }
    const double half = std::hypot(o.to.x - o.from.x, o.to.y - o.from.y) / 2;
    const double dx = half * std::cos(angle), dy = half * std::sin(angle);
    moved.from = {to.x - dx, to.y - dy};
    moved.to = {to.x + dx, to.y + dy};
    return moved;
}

FloorMark movedTo(const FloorMark& m, Point to) {
    FloorMark moved = m;
    if (m.kind != FloorMark::Kind::Line) {
        moved.center = to;
        return moved;
    }
    const Point from = m.points.front();
    for (Point& p : moved.points) p = {p.x + to.x - from.x, p.y + to.y - from.y};
    moved.points.front() = to;  // exactly where it was asked
    return moved;
}

}  // namespace sim::world
