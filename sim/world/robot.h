// One simulated robot inside the world: its body, its latest commands and its
// own state, and the parts that act on it, one file each (placement, drive and
// odometry, proximity, emitters, ground, battery). Internal to the world.
#pragma once

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "world/box-units.h"
#include "world/command.h"
#include "world/noise-stream.h"
#include "world/robot-scales.h"
#include "world/arena.h"
#include "world/sensors.h"
#include "world/snapshot.h"
#include "world/world-file.h"

namespace sim::world {

inline constexpr double kPi = std::numbers::pi;

inline double radians(double degrees) { return degrees * kPi / 180.0; }

inline double wrapAngle(double a) {
    a = std::remainder(a, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

inline std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// The motor steps of a wheel that turned `travel` mm.
inline std::int32_t motorSteps(double travel) { return static_cast<std::int32_t>(std::lround(travel * scale::kStepsPerMm)); }

struct Robot {
    std::uint16_t address = 0;
    b2Body* body = nullptr;
    b2MotorJoint* grip = nullptr;      // the wheels' hold on the floor (drive.cpp)
    b2Vec2 velocity{0, 0};             // after the latest substep, box units per second
    double accAhead = 0, accLeft = 0;  // mm/s², the body's acceleration as the sensor's filter passes it

    Command command;  // the latest

    // Its own state.
    std::array<double, 8> proxBias{}, ambientBias{};
    std::array<double, 8> proxGain{};  // no two IR sensors are equally sensitive
    std::array<double, 4> groundBias{}, groundAmbientBias{};
    double battery = scale::kBatteryChargedLevel;
    double leftTravel = 0, rightTravel = 0;  // mm the wheels turned
    double leftWheel = 0, rightWheel = 0;    // mm/s they turned at in the latest substep
    double odoX = 0, odoY = 0, odoTheta = 0;  // mm and rad, in the robot's own frame
    double leftGain = 1, rightGain = 1, trackBelieved = scale::kWheelTrack;
    std::uint8_t selector = 0, tvRemote = 0;
    bool onCharger = false;
    RadioTally radio;  // as its radio last counted

    // Sensor readings, computed at most once per substep.
    std::uint64_t sensedAt = std::numeric_limits<std::uint64_t>::max();
    Sensors sensed;

    bool sleeping() const { return command.sleep; }
    Point position() const { return toMm(body->GetPosition()); }
    double heading() const { return body->GetAngle(); }
};

using Robots = std::map<std::uint16_t, Robot>;  // ordered by address: a fixed order for determinism

// Placement (placement.cpp): a new robot with its body in `physics` and its own biases,
// its wheels' sizes drawn from its own placement stream when `noise` is on;
// throws std::invalid_argument for a robot that does not fit.
// A robot without a position goes where `start` says.
Robot placeRobot(b2World& physics, const Arena& arena, const Robots& robots, const RobotPlacement& placement,
                 const StartPlacement& start, bool noise, std::uint32_t seed);

// Random starts (random-start.cpp). Throws std::invalid_argument when the
// arena or region cannot hold `count` robots at the spacing asked for.
void checkRandomRoom(const Arena& arena, const StartPlacement& start, std::size_t count);
// A free place for the robot, at least the spacing from every robot there,
// and a heading; throws std::invalid_argument when its tries find none.
struct StartPose {
    Point at;
    double heading;
};
StartPose randomStart(const b2World& physics, const Arena& arena, const Robots& robots, const StartPlacement& start,
                      std::uint32_t seed, std::uint16_t address);

// Drive and odometry (drive.cpp): sets the body moving as the wheels turn,
// after the reflexes (which read the robot's sensors through `sense`), and
// moves the odometry on as the robot believes its wheels turned. Returns the
// wheels' speeds in speed units.
struct WheelSpeeds { double left, right; };
WheelSpeeds drive(Robot& r, double dt, NoiseStream& drift, const std::function<void(Robot&)>& sense);

// The wheels' grip (drive.cpp): holds the body, against what it touches, to the
// turn its wheels give it; drive() keeps the hold in step with the wheels.
void gripFloor(b2World& physics, b2Body* ground, Robot& r);

// Accelerometer (accelerometer.cpp): after each substep the body's change of
// velocity reaches the sensor; its three readings into v.
void feelAcceleration(Robot& r, double dt);
void senseAcceleration(const Robot& r, NoiseStream& noise, Sensors& v);

// Emitters (emitters.cpp): the other robots whose IR emitters may reach r, and
// the light of theirs that reaches a sensor looking along sensorDirection.
std::vector<const Robot*> emittersNear(const Robots& robots, const Robot& r);
double emitterLight(const Robot& r, const std::vector<const Robot*>& emitters, double sensorDirection);

// Ground (ground.cpp): the four ground sensors and their ambient levels, into v.
void senseGround(const Arena& arena, const Robot& r, NoiseStream& noise, Sensors& v);

// Battery (battery.cpp): charge on a charger, drain by the wheels otherwise; whether it charges, into v.
void updateBattery(const Arena& arena, Robot& r, WheelSpeeds speeds, double dt);
void senseCharge(const Robot& r, Sensors& v);

// What the pictures, the log and the metrics see of the robot (robot-state.cpp), without its readings.
RobotState stateOf(const Robot& r);

}  // namespace sim::world
