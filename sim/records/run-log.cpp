#include "records/run-log.h"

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

// The columns between a row's heading and its object column that only a robot fills.
constexpr std::size_t kRobotOnlyColumns = 6 + 8 + 4 + 5;

}  // namespace

std::string RunLog::header() {
    std::string line = "time_s,address,x_mm,y_mm,heading_deg,left_speed,right_speed,red,green,blue,small_leds";
    for (int s = 0; s < 8; ++s) line += ",prox" + std::to_string(s);
    for (int s = 0; s < 4; ++s) line += ",ground" + std::to_string(s);
    line += ",battery,wall_contact,obstacle_contact,robot_contact,on_charger";
    line += ",object\n";
    return line;
}

std::string RunLog::row(double time, const world::RobotState& r) {
    std::string line;
    line.reserve(160);
    add(line, "%.3f", time);
    line += ',';
    add(line, r.address);
    add(line, ",%.1f", r.position.x);
    add(line, ",%.1f", r.position.y);
    double degrees = r.heading * 180.0 / M_PI;
    if (std::abs(degrees) < 0.05) degrees = 0;  // no "-0.0"
    add(line, ",%.1f", degrees);
    for (const long value : {long{r.leftSpeed}, long{r.rightSpeed}, long{r.red}, long{r.green}, long{r.blue},
                             long{r.smallLeds}}) {
        line += ',';
        add(line, value);
    }
    const world::RobotState::Readings readings = r.readings.value_or(world::RobotState::Readings{});
    for (const auto value : readings.prox) {
        line += ',';
        add(line, value);
    }
    for (const auto value : readings.ground) {
        line += ',';
        add(line, value);
    }
    line += ',';
    add(line, std::lround(r.battery));
    for (const bool flag : {r.contacts.wall, r.contacts.obstacle, r.contacts.robot, r.onCharger}) {
        line += flag ? ",1" : ",0";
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
    double degrees = o.angle * 180.0 / M_PI;
    if (std::abs(degrees) < 0.05) degrees = 0;
    add(line, ",%.1f", degrees);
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
