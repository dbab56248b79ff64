#include "control/robot-json.h"

#include <cmath>
#include <numbers>

namespace sim::control {
namespace {

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

nlohmann::json robotJson(const world::RobotState& r) {
    nlohmann::json o{{"address", r.address},
                     {"x", r.position.x},
                     {"y", r.position.y},
                     {"heading", degrees(r.heading)},
                     {"left_speed", r.leftSpeed},
                     {"right_speed", r.rightSpeed},
                     {"speed", r.speed},
                     {"turn_rate", degrees(r.turnRate)},
                     {"red", r.red},
                     {"green", r.green},
                     {"blue", r.blue},
                     {"small_leds", r.smallLeds},
                     {"sleeping", r.sleeping},
                     {"battery", r.battery},
                     {"on_charger", r.onCharger},
                     {"contacts", {{"wall", r.contacts.wall}, {"obstacle", r.contacts.obstacle}, {"robot", r.contacts.robot}}},
                     {"lifted", r.lifted},
                     {"silenced", r.silenced}};
    if (r.readings) {
        o["prox"] = r.readings->prox;
        o["ground"] = r.readings->ground;
    }
    const world::Sensors& s = r.reported;
    o["reported"] = {{"prox", s.prox},
                     {"ground", s.ground},
                     {"battery", s.battery},
                     {"acc", {s.accX, s.accY, s.accZ}},
                     {"odometry", {{"x", s.xPos}, {"y", s.yPos}, {"heading", s.thetaTenths / 10.0}}}};
    return o;
}

nlohmann::json snapshotJson(const world::Snapshot& snapshot, bool withRobots) {
    nlohmann::json o{{"time", static_cast<double>(snapshot.nanoseconds) / 1e9}, {"ns", snapshot.nanoseconds}, {"packets", snapshot.packets}};
    if (withRobots) {
        nlohmann::json robots = nlohmann::json::array();
        for (const auto& r : snapshot.robots) robots.push_back(robotJson(r));
        o["robots"] = std::move(robots);
    }
    return o;
}

}  // namespace sim::control
