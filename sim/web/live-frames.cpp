#include "web/live-frames.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "views/led-colour.h"
#include "views/palette.h"

namespace sim::web {
namespace {

using nlohmann::json;
using world::FloorMark;
using world::Obstacle;

// Tenths of a millimetre are more than a picture needs and keep frames short.
double tenths(double v) { return std::isfinite(v) ? std::round(v * 10) / 10 : 0; }
// For angles and times, which need a finer step than lengths: 1.23456 becomes 1.235. NaN and
// infinity become 0 because JSON has no number for them.
double thousandths(double v) { return std::isfinite(v) ? std::round(v * 1000) / 1000 : 0; }
json point(world::Point p) { return json::array({tenths(p.x), tenths(p.y)}); }

// nlohmann reads a braced list as an object when each element is a pair that starts with a string,
// and as an array otherwise. Keep that shape when adding a key, or the whole value turns into an
// array.
json obstacle(const Obstacle& o) {
    switch (o.kind) {
        case Obstacle::Kind::Box:
            return {{"kind", "box"}, {"center", point(o.center)}, {"width", tenths(o.width)},
                    {"height", tenths(o.height)}, {"angle", thousandths(o.angle)}};
        case Obstacle::Kind::Cylinder:
            return {{"kind", "cylinder"}, {"center", point(o.center)}, {"radius", tenths(o.radius)}};
        // Leaves the switch for the return below, which also gives the function a result for a
        // kind outside the enum.
        case Obstacle::Kind::Segment:
            break;
    }
    // The thickness has a floor of 1 before rounding: 0.2 is sent as 1, while 3.14 is sent as 3.1.
    return {{"kind", "segment"}, {"from", point(o.from)}, {"to", point(o.to)},
            {"thickness", tenths(std::max(o.thickness, 1.0))}};
}

json mark(const FloorMark& m, bool charger) {
    json out;
    switch (m.kind) {
        case FloorMark::Kind::Rect:
            out = {{"kind", "rect"}, {"center", point(m.center)}, {"width", tenths(m.width)}, {"height", tenths(m.height)}};
            break;
        case FloorMark::Kind::Circle:
            out = {{"kind", "circle"}, {"center", point(m.center)}, {"radius", tenths(m.radius)}};
            break;
        case FloorMark::Kind::Line: {
            json points = json::array();
            for (const auto& p : m.points) points.push_back(point(p));
            out = {{"kind", "line"}, {"points", points}, {"lineWidth", tenths(m.lineWidth)}};
            break;
        }
    }
    if (!charger) out["colour"] = views::markColour(m.grey);
    return out;
}

json marks(const std::vector<FloorMark>& list, bool chargers) {
    json out = json::array();
    for (const auto& m : list) out.push_back(mark(m, chargers));
    return out;
}

}  // namespace

std::string greetingJson(const world::Arena& arena, const world::Snapshot& start, const RunFacts& facts) {
    json obstacles = json::array();
    for (const auto& o : arena.obstacles) {
        obstacles.push_back(obstacle(o));
        if (o.movable) obstacles.back()["movable"] = true;  // drawn where each frame puts it
    }
    json robots = json::array();
    for (const auto& r : start.robots) {
        robots.push_back({{"address", r.address}, {"x", tenths(r.position.x)}, {"y", tenths(r.position.y)},
                          {"heading", thousandths(r.heading)}, {"radius", tenths(r.radius)}});
    }
    json greeting = {
        {"type", "greeting"},
        {"arena", {{"name", arena.name.empty() ? "arena" : arena.name}, {"width", tenths(arena.width)},
                   {"height", tenths(arena.height)}, {"floor", views::floorColour(arena.floorGrey)},
                   {"obstacles", obstacles}, {"marks", marks(arena.floor, false)}, {"chargers", marks(arena.chargers, true)}}},
        {"colours", {{"wall", views::kWallColour}, {"obstacle", views::kObstacleColour}, {"object", views::kObjectColour},
                     {"chargerFill", views::kChargerFill}, {"chargerEdge", views::kChargerEdge}}},
        {"robots", robots},
        {"mode", facts.mode},
        {"canPause", facts.canPause},
        {"canSetSpeed", facts.canSetSpeed},
    };
    if (facts.replay) greeting["replay"] = {{"end", thousandths(facts.replay->end)},
                                            {"frameInterval", thousandths(facts.replay->frameInterval)}};
    return greeting.dump();
}

std::string frameJson(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates,
                      const FrameClock& clock, const std::optional<ReplayMark>& replay) {
    json robots = json::array();
    for (const auto& r : snapshot.robots) {
        const auto& v = r.reported;
        const auto rate = replyRates.find(r.address);
        robots.push_back({
            {"address", r.address},
            {"x", tenths(r.position.x)},
            {"y", tenths(r.position.y)},
            {"heading", thousandths(r.heading)},
            {"colour", views::hexColour(views::ledColour(r.red, r.green, r.blue))},
            {"led", {r.red, r.green, r.blue}},
            {"touching", r.touching},
            {"sleeping", r.sleeping},
            {"rate", rate == replyRates.end() ? 0.0 : tenths(rate->second)},
            {"replies", r.replies},
            {"speed", {r.leftSpeed, r.rightSpeed}},
            {"prox", v.prox},
            {"ground", v.ground},
            {"acc", {v.accX, v.accY, v.accZ}},
            {"battery", v.battery},
            {"odometry", {v.xPos, v.yPos, v.thetaTenths / 10.0}},
        });
    }
    json objects = json::array();
    for (const auto& o : snapshot.objects) {
        objects.push_back({{"obstacle", o.obstacle}, {"x", tenths(o.position.x)}, {"y", tenths(o.position.y)},
                           {"angle", thousandths(o.angle)}});
    }
    json frame = {{"type", "frame"}, {"time", thousandths(snapshot.time)}, {"paused", clock.paused},
                  {"held", clock.held}, {"speed", clock.speed}, {"pace", tenths(clock.pace)},
                  {"exchanges", snapshot.packets}, {"robots", robots}, {"objects", objects}};
    if (replay) frame["replay"] = {{"ready", thousandths(replay->ready)}, {"jumps", replay->jumps}};
    return frame.dump();
}

}  // namespace sim::web
