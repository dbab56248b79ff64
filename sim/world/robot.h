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
#include "world/world.h"

namespace sim::world {

inline constexpr double kPi = std::numbers::pi;

inline double radians(double degrees) { return degrees * kPi / 180.0; }

inline double wrapAngle(double a) {
    if (a > -kPi && a <= kPi) return a;  // what remainder() gives there, without its cost at every substep
    a = std::remainder(a, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

inline std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// The motor steps of a wheel that turned `travel` mm.
inline std::int32_t motorSteps(double travel) { return static_cast<std::int32_t>(std::lround(travel * scale::kStepsPerMm)); }

// Where each reading's noise lies among the draws of the robot's sensing stream
// in a substep, two draws a reading: the places the readings have when all are
// read in one pass, so that a reading taken alone gets the same noise.
namespace draws {
inline constexpr std::uint64_t prox(int sensor) { return 4 * static_cast<std::uint64_t>(sensor); }
inline constexpr std::uint64_t ambient(int sensor) { return prox(sensor) + 2; }
inline constexpr std::uint64_t ground(int sensor) { return 32 + 4 * static_cast<std::uint64_t>(sensor); }
inline constexpr std::uint64_t groundAmbient(int sensor) { return ground(sensor) + 2; }
inline constexpr std::uint64_t acceleration = 48;  // x, y and z in turn
inline constexpr std::uint64_t battery = 54;
}  // namespace draws

struct Robot {
    std::uint16_t address = 0;
    b2Body* body = nullptr;
    b2Body* track = nullptr;           // the wheels' frame on the floor (wheels.cpp)
    b2MotorJoint* motors = nullptr;    // the wheels' drive, its targets in the world's coordinates (MotorFrames)
    b2WheelJoint* grip = nullptr;      // the wheels' hold across; none while they slide sideways
    b2Vec2 velocity{0, 0};             // after the latest substep, box units per second
    double accAhead = 0, accLeft = 0;  // mm/s², the body's acceleration as the sensor's filter passes it

    Command command;  // the latest

    // Its own state.
    std::array<double, 8> proxBias{}, ambientBias{};
    std::array<double, 8> proxGain{};  // no two IR sensors are equally sensitive
    std::array<double, 4> groundBias{}, groundAmbientBias{};
    double battery = scale::kBatteryChargedLevel;
    double leftWheel = 0, rightWheel = 0;    // mm/s, each wheel's speed as the firmware ramps it
    double leftTravel = 0, rightTravel = 0;  // mm the wheels turned
    double odoX = 0, odoY = 0, odoTheta = 0;  // mm and rad, in the robot's own frame
    double leftGain = 1, rightGain = 1, trackBelieved = scale::kWheelTrack;
    std::uint8_t selector = 0, tvRemote = 0;
    bool onCharger = false;
    bool lifted = false;    // out of the arena: it neither moves nor is touched or seen
    bool silenced = false;  // its radio neither hears nor answers
    RadioTally radio;  // as its radio last counted

    // Sensor readings, each part read at most once per substep: `fresh` says
    // which parts were read at substep `sensedAt`.
    std::uint64_t sensedAt = std::numeric_limits<std::uint64_t>::max();
    Report fresh;
    Sensors sensed;

    bool sleeping() const { return command.sleep; }
    Point position() const { return toMm(body->GetPosition()); }
    double heading() const { return body->GetAngle(); }
};

using Robots = std::map<std::uint16_t, Robot>;  // ordered by address: a fixed order for determinism

// Placement (placement.cpp): where robots given no position go, a grid of
// places each with its room to the walls and the robots, kept between placements.
class FreeSpots {
  public:
    // The roomiest place for a robot kept `margin` mm off everything; throws
    // std::invalid_argument when none is left.
    Point find(const b2World& physics, const Arena& arena, const Robots& robots, double margin);

  private:
    struct Cell { Point at; double room; };
    struct Counted { std::uint16_t address; Point at; };
    std::vector<Cell> cells_;
    std::vector<Counted> counted_;  // the robots the rooms allow for, where they stood
    double margin_ = 0;
};

// A new robot with its body in `physics` and its own biases, its wheels' sizes
// drawn from its own placement stream when `noise` is on; throws
// std::invalid_argument for a robot that does not fit. A robot without a
// position goes where `start` says.
Robot placeRobot(b2World& physics, const Arena& arena, const Robots& robots, FreeSpots& spots,
                 const RobotPlacement& placement, const StartPlacement& start, bool noise, std::uint32_t seed);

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

// What the motors pull against, two bodies lying on the world's frame, so that
// their targets are in the world's coordinates. Box2D solves each island of
// bodies that joints and contacts tie together on its own and reads the system
// clock for each island it solves: with a robot an island, a hundred driven
// robots' clock readings were a fifth of the step. The static ground ties no
// island together, a kinematic body does: the driven robots pull against that
// one and are one island; a robot that stands pulls against the ground, so that
// it is an island of its own and falls asleep.
struct MotorFrames {
    b2Body* standing;  // the arena's static body
    b2Body* driving;   // kinematic, never moving
};
MotorFrames addMotorFrames(b2Body* ground);

// Drive and odometry (drive.cpp): ramps the wheels toward the commanded speeds
// after the reflexes (which read the robot's sensors through `sense`), gives the
// body the forces of its motors and wheels for the next substep, and
// moves the odometry on as the robot believes its wheels turned. Returns the
// wheels' speeds in speed units.
struct WheelSpeeds { double left, right; };
WheelSpeeds drive(Robot& r, const MotorFrames& frames, const BodyFigures& figures, double dt, NoiseStream& drift,
                  const std::function<void(Robot&)>& sense);

// The wheels on the floor (wheels.cpp): mountWheels() once for a new robot;
// driveWheels() before each substep aims the body at the wheels' motion
// (forward mm/s, turn rad/s) within the motors' and the grip's forces;
// settleWheels() after it lets the wheels slide sideways or grip again;
// reseatWheels() after the robot was set down somewhere (placed, lifted, put back).
void mountWheels(b2World& physics, const MotorFrames& frames, Robot& r);
void reseatWheels(b2World& physics, Robot& r);
void driveWheels(Robot& r, const MotorFrames& frames, const BodyFigures& figures, double dt, double forward, double turn,
                 bool driven);
void settleWheels(b2World& physics, Robot& r, const BodyFigures& figures, double dt);

// Accelerometer (accelerometer.cpp): after each substep the body's change of
// velocity reaches the sensor; its three readings into v.
void feelAcceleration(Robot& r, double dt);
void senseAcceleration(const Robot& r, NoiseStream& noise, Sensors& v);

// The robot whose body this is (World::addRobot marks each robot's body, and no
// other body carries user data); nullptr for any other body.
inline const Robot* robotOf(b2Body* body) { return reinterpret_cast<const Robot*>(body->GetUserData().pointer); }

// Emitters (emitters.cpp): the other robots whose IR emitters may reach r, in
// address order, found through the physics' tree of bodies; and the light of
// theirs that reaches a sensor looking along sensorDirection.
std::vector<const Robot*> emittersNear(const b2World& physics, const Robot& r);
double emitterLight(const Robot& r, const std::vector<const Robot*>& emitters, double sensorDirection);

// Ground (ground.cpp): the four ground sensors' readings, and their ambient levels, into v.
void senseGround(const Arena& arena, const Robot& r, NoiseStream& noise, Sensors& v);
void senseGroundAmbient(const Robot& r, NoiseStream& noise, Sensors& v);

// Battery (battery.cpp): charge on a charger, drain by the wheels otherwise; whether it charges, into v.
void updateBattery(const Arena& arena, Robot& r, WheelSpeeds speeds, double dt);
void senseCharge(const Robot& r, Sensors& v);

// What the pictures, the log and the metrics see of the robot (robot-state.cpp), without its readings.
RobotState stateOf(const Robot& r);

}  // namespace sim::world
