#include "records/run-metrics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/robot-scales.h"

namespace sim::records {
namespace {

// To `places` decimals, as the nearest double, which JSON prints in that many digits at most.
double rounded(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale + 0.0;  // + 0.0: never "-0.0"
}
double seconds(std::int64_t nanoseconds) { return rounded(static_cast<double>(nanoseconds) * 1e-9, 3); }

// Whether the robot moved less over the ground than a quarter of what its wheels were commanded to.
bool stuck(const world::RobotState& r) {
    if (r.sleeping || (r.leftSpeed == 0 && r.rightSpeed == 0)) return false;
    const double half = world::scale::kWheelTrack / 2;
    const double asked = (std::abs(r.leftSpeed) + std::abs(r.rightSpeed)) * world::scale::kSpeedUnit;
    const double moved = std::abs(r.speed - r.turnRate * half) + std::abs(r.speed + r.turnRate * half);
    return moved < kStuckShare * asked;
}

}  // namespace

RunMetrics::RunMetrics(const world::Arena& arena)
    : obstacles_(arena.obstacles),
      columns_(std::max(1, static_cast<int>(std::ceil(arena.width / kCellSize)))),
      rows_(std::max(1, static_cast<int>(std::ceil(arena.height / kCellSize)))) {
    for (const world::FloorMark& mark : arena.floor) {
        if (mark.name.empty()) continue;
        namedMarks_.push_back(mark);
        if (std::find(regions_.begin(), regions_.end(), mark.name) == regions_.end()) regions_.push_back(mark.name);
    }
}

std::vector<std::string> RunMetrics::regionsAt(world::Point p) const {
    std::vector<std::string> in;
    for (const std::string& name : regions_) {
        const bool holds = std::any_of(namedMarks_.begin(), namedMarks_.end(), [&](const world::FloorMark& m) {
            return m.name == name && world::markCovers(m, p);
        });
        if (holds) in.push_back(name);
    }
    return in;
}

void RunMetrics::addObjects(const world::Snapshot& snapshot, std::int64_t dt) {
    for (auto& entry : objects_) entry.second.present = entry.second.touchedNow = false;
    for (const world::ObjectState& now : snapshot.objects) {
        Object& object = objects_.try_emplace(now.obstacle, Object{now, now, 0, 0, {}, {}, false, false}).first->second;
        object.present = true;
        object.distance += std::hypot(now.position.x - object.last.position.x, now.position.y - object.last.position.y);
        object.turned += std::abs(std::remainder(now.angle - object.last.angle, 2 * std::numbers::pi));
        object.last = now;
    }
    // Which robots touch each object at this step.
    for (const world::RobotState& r : snapshot.robots) {
        for (const world::Touch& t : r.touches) {
            if (t.kind != world::Touch::Kind::Object || t.which < 0) continue;
            const auto it = objects_.find(static_cast<std::size_t>(t.which));
            if (it == objects_.end() || !it->second.present) continue;  // not an object of the world now
            it->second.touchedNow = true;
            auto& pushers = it->second.pushers;
            const auto at = std::lower_bound(pushers.begin(), pushers.end(), r.address);
            if (at == pushers.end() || *at != r.address) pushers.insert(at, r.address);
        }
    }
    for (auto& entry : objects_) entry.second.robots.add(entry.second.touchedNow, dt);
}

void RunMetrics::Contact::add(bool touching, std::int64_t dt) {
    if (touching && !now) ++count;
    if (touching) nanoseconds += dt;
    now = touching;
}

void RunMetrics::visit(Robot& robot, world::Point at) {
    const int column = std::clamp(static_cast<int>(std::floor(at.x / kCellSize)), 0, columns_ - 1);
    const int row = std::clamp(static_cast<int>(std::floor(at.y / kCellSize)), 0, rows_ - 1);
    const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + column;
    if (!robot.visited[cell]) {
        robot.visited[cell] = true;
        ++robot.cellsVisited;
    }
}

void RunMetrics::add(const world::Snapshot& snapshot) {
    if (!started_) {
        started_ = true;
        start_ = last_ = snapshot.nanoseconds;
        firstPackets_ = snapshot.packets;
    }
    const std::int64_t dt = snapshot.nanoseconds - last_;
    last_ = snapshot.nanoseconds;
    packets_ = snapshot.packets;
    for (const world::RobotState& r : snapshot.robots) {
        auto [it, added] = robots_.try_emplace(r.address);
        Robot& robot = it->second;
        if (added) {
            robot.visited.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false);
            robot.last = r.position;
            robot.lastBattery = r.battery;
        }
        robot.distance += std::hypot(r.position.x - robot.last.x, r.position.y - robot.last.y);
        robot.last = r.position;
        robot.batteryUsed += std::max(0.0, robot.lastBattery - r.battery);
        robot.lastBattery = r.battery;
        visit(robot, r.position);
        robot.walls.add(r.contacts.wall, dt);
        robot.obstacles.add(r.contacts.obstacle, dt);
        robot.robots.add(r.contacts.robot, dt);
        if (dt > 0 && stuck(r)) robot.stuck += dt;
        robot.commands = r.commands;
        robot.replies = r.replies;
        robot.lost = r.lost;
    }
    addObjects(snapshot, dt);
}

std::string RunMetrics::json(const RunFacts& facts) const {
    using nlohmann::ordered_json;
    const auto contact = [](const Contact& c) { return ordered_json{{"count", c.count}, {"time_s", seconds(c.nanoseconds)}}; };
    ordered_json robots = ordered_json::array();
    std::uint64_t lost = 0;
    const double cells = static_cast<double>(columns_) * rows_;
    for (const auto& [address, r] : robots_) {
        lost += r.lost;
        robots.push_back({{"address", address},
                          {"distance_mm", rounded(r.distance, 1)},
                          {"cells_visited", r.cellsVisited},
                          {"cells_visited_share", rounded(static_cast<double>(r.cellsVisited) / cells, 4)},
                          {"contacts", {{"walls", contact(r.walls)}, {"obstacles", contact(r.obstacles)},
                                        {"robots", contact(r.robots)}}},
                          {"stuck_s", seconds(r.stuck)},
                          {"battery_used", rounded(r.batteryUsed, 3)},
                          {"commands", r.commands},
                          {"replies", r.replies},
                          {"lost_replies", r.lost}});
    }
    ordered_json run{{"duration_s", seconds(last_ - start_)},
                     {"robots", robots_.size()},
                     {"seed", facts.seed},
                     {"world", facts.world},
                     {"noise", facts.noise},
                     {"loss", facts.loss},
                     {"lockstep", facts.lockstep},
                     {"arena_cells", static_cast<std::uint64_t>(cells)},
                     {"exchanges", packets_ - firstPackets_},
                     {"lost_replies", lost}};
    // The objects, and how many of them robots moved and brought into each named region.
    const auto pose = [&](const world::ObjectState& o) {
        return ordered_json{{"x_mm", rounded(o.position.x, 1)},
                            {"y_mm", rounded(o.position.y, 1)},
                            {"angle_deg", rounded(o.angle * 180 / std::numbers::pi, 1)},
                            {"in", regionsAt(o.position)}};
    };
    ordered_json objects = ordered_json::array();
    std::uint64_t moved = 0;
    ordered_json inRegions = ordered_json::object();
    for (const std::string& name : regions_) inRegions[name] = 0;
    for (const auto& [index, o] : objects_) {
        const bool isMoved = o.distance >= kMovedDistance;
        moved += isMoved ? 1 : 0;
        for (const std::string& name : regionsAt(o.last.position)) inRegions[name] = inRegions[name].get<std::uint64_t>() + 1;
        const bool box = o.start.obstacle < obstacles_.size() && obstacles_[o.start.obstacle].kind == world::Obstacle::Kind::Box;
        objects.push_back({{"object", o.start.obstacle},
                           {"type", box ? "box" : "cylinder"},
                           {"start", pose(o.start)},
                           {"end", pose(o.last)},
                           {"displacement_mm", rounded(std::hypot(o.last.position.x - o.start.position.x,
                                                                  o.last.position.y - o.start.position.y), 1)},
                           {"distance_mm", rounded(o.distance, 1)},
                           {"turned_deg", rounded(o.turned * 180 / std::numbers::pi, 1)},
                           {"moved", isMoved},
                           {"contacts", {{"robots", contact(o.robots)}}},
                           {"pushed_by", o.pushers}});
    }
    run["objects"] = objects_.size();
    run["objects_moved"] = moved;
    run["objects_in"] = inRegions;
    return ordered_json{{"run", run}, {"robots", robots}, {"objects", objects}}.dump(2) + "\n";
}

}  // namespace sim::records
