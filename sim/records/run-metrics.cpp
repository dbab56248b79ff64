#include "records/run-metrics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "world/robot-scales.h"

namespace sim::records {
namespace {

// To `places` decimals, as the nearest double, which JSON prints in that many digits at most.
double rounded(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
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
    : columns_(std::max(1, static_cast<int>(std::ceil(arena.width / kCellSize)))),
      rows_(std::max(1, static_cast<int>(std::ceil(arena.height / kCellSize)))) {}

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
    const ordered_json run{{"duration_s", seconds(last_ - start_)},
                           {"robots", robots_.size()},
                           {"seed", facts.seed},
                           {"world", facts.world},
                           {"noise", facts.noise},
                           {"loss", facts.loss},
                           {"lockstep", facts.lockstep},
                           {"arena_cells", static_cast<std::uint64_t>(cells)},
                           {"exchanges", packets_ - firstPackets_},
                           {"lost_replies", lost}};
    return ordered_json{{"run", run}, {"robots", robots}}.dump(2) + "\n";
}

}  // namespace sim::records
