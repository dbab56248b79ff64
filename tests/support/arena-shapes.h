// Obstacles and floor marks in one call each, for tests that lay out an arena.
#pragma once

#include <utility>
#include <vector>

#include "world/arena.h"

namespace testsupport {

inline sim::world::Obstacle box(sim::world::Point at, double width, double height, double angle = 0) {
    sim::world::Obstacle o;
    o.kind = sim::world::Obstacle::Kind::Box;
    o.center = at;
    o.width = width;
    o.height = height;
    o.angle = angle;
    return o;
}

inline sim::world::Obstacle cylinder(sim::world::Point at, double radius) {
    sim::world::Obstacle o;
    o.kind = sim::world::Obstacle::Kind::Cylinder;
    o.center = at;
    o.radius = radius;
    return o;
}

inline sim::world::Obstacle segment(sim::world::Point from, sim::world::Point to, double thickness) {
    sim::world::Obstacle o;
    o.kind = sim::world::Obstacle::Kind::Segment;
    o.from = from;
    o.to = to;
    o.thickness = thickness;
    return o;
}

// Marks; a charger zone's grey goes unused.
inline sim::world::FloorMark rectMark(sim::world::Point center, double width, double height, double grey = 0) {
    sim::world::FloorMark m;
    m.kind = sim::world::FloorMark::Kind::Rect;
    m.center = center;
    m.width = width;
    m.height = height;
    m.grey = grey;
    return m;
}

inline sim::world::FloorMark circleMark(sim::world::Point center, double radius, double grey = 0) {
    sim::world::FloorMark m;
    m.kind = sim::world::FloorMark::Kind::Circle;
    m.center = center;
    m.radius = radius;
    m.grey = grey;
    return m;
}

inline sim::world::FloorMark lineMark(std::vector<sim::world::Point> points, double width, double grey = 0) {
    sim::world::FloorMark m;
    m.kind = sim::world::FloorMark::Kind::Line;
    m.points = std::move(points);
    m.lineWidth = width;
    m.grey = grey;
    return m;
}

}  // namespace testsupport
