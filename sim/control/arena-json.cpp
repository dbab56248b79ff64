#include "control/arena-json.h"

#include <numbers>

namespace sim::control {
namespace {

using nlohmann::json;
using world::FloorMark;
using world::Obstacle;

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
json point(world::Point p) { return json::array({p.x, p.y}); }

json obstacleJson(const Obstacle& o, const world::ObjectState* now) {
    json out{{"name", o.name}};
    const world::Point centre = now != nullptr ? now->position : o.center;
    const double angle = now != nullptr ? now->angle : o.angle;
    switch (o.kind) {
        case Obstacle::Kind::Box:
            out.update({{"type", "box"}, {"x", centre.x}, {"y", centre.y}, {"width", o.width}, {"height", o.height},
                        {"angle", degrees(angle)}});
            break;
        case Obstacle::Kind::Cylinder: out.update({{"type", "cylinder"}, {"x", centre.x}, {"y", centre.y}, {"radius", o.radius}}); break;
        case Obstacle::Kind::Segment:
            out.update({{"type", "segment"}, {"from", point(o.from)}, {"to", point(o.to)}, {"thickness", o.thickness}});
            break;
    }
    if (o.movable) out.update({{"movable", true}, {"mass", o.mass}, {"friction", o.friction}});
    return out;
}

json markJson(const FloorMark& m, std::size_t index) {
    json out{{"id", "mark " + std::to_string(index)}, {"grey", m.grey}};
    if (!m.name.empty()) out["name"] = m.name;  // a region's, which other marks may share
    switch (m.kind) {
        case FloorMark::Kind::Rect:
            out.update({{"type", "rect"}, {"x", m.center.x}, {"y", m.center.y}, {"width", m.width}, {"height", m.height}});
            break;
        case FloorMark::Kind::Circle: out.update({{"type", "circle"}, {"x", m.center.x}, {"y", m.center.y}, {"radius", m.radius}}); break;
        case FloorMark::Kind::Line: {
            json points = json::array();
            for (const world::Point& p : m.points) points.push_back(point(p));
            out.update({{"type", "line"}, {"points", points}, {"width", m.lineWidth}});
            break;
        }
    }
    return out;
}

}  // namespace

json arenaJson(const world::Snapshot& snapshot, const world::Arena& began) {
    const world::Arena& arena = snapshot.arena ? *snapshot.arena : began;
    json obstacles = json::array(), marks = json::array();
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        if (arena.obstacles[i].removed) continue;
        const world::ObjectState* now = nullptr;
        for (const world::ObjectState& s : snapshot.objects) {
            if (s.obstacle == i) now = &s;
        }
        obstacles.push_back(obstacleJson(arena.obstacles[i], now));
    }
    for (std::size_t i = 0; i < arena.floor.size(); ++i) {
        if (!arena.floor[i].removed) marks.push_back(markJson(arena.floor[i], i));
    }
    return {{"obstacles", obstacles}, {"marks", marks}};
}

}  // namespace sim::control
