// Obstacles and floor marks in one call each, for tests that lay out an arena.
#pragma once

#include <utility>
#include <vector>

#include "world/arena.h"

namespace testsupport {

using sim::world::FloorMark;
using sim::world::Obstacle;
using sim::world::Point;

inline Obstacle box(Point at, double width, double height, double angle = 0) {
    // Fields not named here keep the defaults of Obstacle. C++20 wants the names in the order the
    // struct declares them, so an added field must be placed to match.
    return {.kind = Obstacle::Kind::Box, .center = at, .width = width, .height = height, .angle = angle};
}

inline Obstacle cylinder(Point at, double radius) {
    return {.kind = Obstacle::Kind::Cylinder, .center = at, .radius = radius};
}

inline Obstacle segment(Point from, Point to, double thickness) {
    // A segment is placed by its two ends; center, width and height keep their defaults.
    return {.kind = Obstacle::Kind::Segment, .from = from, .to = to, .thickness = thickness};
}

// Marks; a charger zone's grey goes unused.
inline FloorMark rectMark(Point center, double width, double height, double grey = 0) {
    return {.kind = FloorMark::Kind::Rect, .center = center, .width = width, .height = height, .grey = grey};
}

inline FloorMark circleMark(Point center, double radius, double grey = 0) {
    return {.kind = FloorMark::Kind::Circle, .center = center, .radius = radius, .grey = grey};
}

inline FloorMark lineMark(std::vector<Point> points, double width, double grey = 0) {
    // The stroke width goes into lineWidth, not into width as for a rectangle. The points are
    // taken by value and moved on, so a caller passing a temporary pays for no copy.
    return {.kind = FloorMark::Kind::Line, .points = std::move(points), .lineWidth = width, .grey = grey};
}

}  // namespace testsupport
