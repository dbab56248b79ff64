#include "records/run-log.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace sim::records {
namespace {

void add(std::string& line, const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    line += text;
}

void add(std::string& line, long value) {
    line += std::to_string(value);
}

// To one decimal, without "-0.0".
void addTenths(std::string& line, double value) { add(line, ",%.1f", std::abs(value) < 0.05 ? 0.0 : value); }

double degrees(double radians) { return radians * 180.0 / M_PI; }

template <std::size_t N>
void addAll(std::string& line, const std::array<std::int16_t, N>& values) {
    for (const auto value : values) {
        line += ',';
        add(line, value);
    }
}

void addNumbered(std::string& line, const char* name, int count) {
    for (int s = 0; s < count; ++s) line += std::string(",") + name + std::to_string(s);
}

// The columns between a row's heading and its object column that only a robot
// fills: the speeds, LEDs, sensors, battery and contacts, then the readings,
// odometry, velocities and what the controller received.
constexpr std::size_t kRobotOnlyColumns = 6 + 8 + 4 + 5 + 52;

}  // namespace

// New columns go after the first 28 and before `object`, the last, so that
// readers by position and readers of the last column keep working.
std::string RunLog::header() {
    std::string line = "time_s,address,x_mm,y_mm,heading_deg,left_speed,right_speed,red,green,blue,small_leds";
    addNumbered(line, "prox", 8);
    addNumbered(line, "ground", 4);
    line += ",battery,wall_contact,obstacle_contact,robot_contact,on_charger";
    line += ",acc_x,acc_y,acc_z,odo_x_mm,odo_y_mm,odo_heading_deg,left_steps,right_steps";
    line += ",left_wheel_mm_s,right_wheel_mm_s,vx_mm_s,vy_mm_s,speed_mm_s,turn_deg_s";
    line += ",rx_replies";
    addNumbered(line, "rx_prox", 8);
    addNumbered(line, "rx_prox_ambient", 8);
    addNumbered(line, "rx_ground", 4);
    addNumbered(line, "rx_ground_ambient", 4);
    line += ",rx_acc_x,rx_acc_y,rx_acc_z,rx_battery,rx_selector,rx_tv_remote,rx_charging,rx_charged";
    line += ",rx_odo_x_mm,rx_odo_y_mm,rx_odo_heading_deg,rx_left_steps,rx_right_steps";
    line += ",object\n";  // last: a reader finds it at the end of every row
    return line;
}

std::string RunLog::row(double time, const world::RobotState& r) {
    std::string line;
    line.reserve(512);
    add(line, "%.3f", time);
    line += ',';
    add(line, r.address);
    add(line, ",%.1f", r.position.x);
    add(line, ",%.1f", r.position.y);
    addTenths(line, degrees(r.heading));
    for (const long value : {long{r.leftSpeed}, long{r.rightSpeed}, long{r.red}, long{r.green}, long{r.blue},
                             long{r.smallLeds}}) {
        line += ',';
        add(line, value);
    }
    const world::RobotState::Readings readings = r.readings.value_or(world::RobotState::Readings{});
    addAll(line, readings.prox);
    addAll(line, readings.ground);
    line += ',';
    add(line, std::lround(r.battery));
    for (const bool flag : {r.contacts.wall, r.contacts.obstacle, r.contacts.robot, r.onCharger}) {
        line += flag ? ",1" : ",0";
    }

    addAll(line, readings.acc);
    addTenths(line, r.odometry.x);
    addTenths(line, r.odometry.y);
    addTenths(line, degrees(r.odometry.heading));
    for (const long steps : {long{r.odometry.leftSteps}, long{r.odometry.rightSteps}}) {
        line += ',';
        add(line, steps);
    }
    for (const double speed : {r.leftWheel, r.rightWheel, r.velocity.x, r.velocity.y, r.speed}) addTenths(line, speed);
    addTenths(line, degrees(r.turnRate));

    const world::Sensors& got = r.received;
    line += ',';
    add(line, static_cast<long>(r.replies));
    addAll(line, got.prox);
    addAll(line, got.proxAmbient);
    addAll(line, got.ground);
    addAll(line, got.groundAmbient);
    addAll(line, std::array<std::int16_t, 4>{got.accX, got.accY, got.accZ, got.battery});
    for (const long value : {long{got.selector}, long{got.tvRemote}, long{got.charging}, long{got.charged},
                             long{got.xPos}, long{got.yPos}}) {
        line += ',';
        add(line, value);
    }
    addTenths(line, got.thetaTenths / 10.0);
    for (const long steps : {long{got.leftSteps}, long{got.rightSteps}}) {
        line += ',';
        add(line, steps);
    }
    line += ",\n";  // not an object
    return line;
}

// A movable obstacle's pose; the columns that are a robot's stay empty.
std::string RunLog::row(double time, const world::ObjectState& o) {
    std::string line;
    add(line, "%.3f", time);
    line += ',';  // no address
    add(line, ",%.1f", o.position.x);
    add(line, ",%.1f", o.position.y);
    addTenths(line, degrees(o.angle));
    line += std::string(kRobotOnlyColumns, ',');
    line += ',';
    add(line, static_cast<long>(o.obstacle));
    line += '\n';
    return line;
}

bool RunLog::open(const std::string& path, std::string& why) {
    if (!out_.open(path, why)) return false;
    out_.write(header());
    return true;
}

void RunLog::write(const world::Snapshot& snapshot) {
    std::string rows;
    for (const world::RobotState& robot : snapshot.robots) rows += row(snapshot.time, robot);
    for (const world::ObjectState& object : snapshot.objects) rows += row(snapshot.time, object);
    out_.write(rows);
}

}  // namespace sim::records
