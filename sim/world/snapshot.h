// What the pictures (the SVG writer and the live terminal view) see of the
// simulated robots at one moment, beside the arena (world/arena.h). Plain data
// in millimetres and radians; no physics engine types.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "world/arena.h"
#include "world/robot-scales.h"
#include "world/sensors.h"

namespace sim::world {

// What a robot's radio counted, as its radio tells the world (World::tally).
struct RadioTally {
    std::uint64_t commands = 0;  // command packets that carried this robot's address
    std::uint64_t replies = 0;   // replies it gave (after loss)
    std::uint64_t lost = 0;      // replies lost on the way (--loss)
    // What its replies that reached the PC carried, each field as the latest
    // reply with it gave (noise and all), as the program's table holds them; zero before any.
    Sensors received;
};

// Something a robot touches: a wall of the arena, a fixed obstacle or a
// movable object of the world file, or another robot.
struct Touch {
    enum class Kind : std::uint8_t { Wall, Obstacle, Robot, Object };
    Kind kind = Kind::Wall;
    int which = 0;  // a wall's side (kBottomWall...), an obstacle's or object's index in the world file, a robot's address
    auto operator<=>(const Touch&) const = default;
};

// The arena's walls, as Touch::which names them.
inline constexpr int kBottomWall = 0, kTopWall = 1, kLeftWall = 2, kRightWall = 3;

struct RobotState {
    std::uint16_t address = 0;
    Point position;             // mm, centre of the body
    double heading = 0;         // rad, 0 along +x, counter-clockwise positive
    double radius = scale::kBodyRadius;  // mm
    std::uint8_t red = 0, green = 0, blue = 0;  // LED levels 0..100 as commanded
    std::uint8_t smallLeds = 0;                 // the small LEDs' bits as commanded
    bool sleeping = false;
    bool touching = false;      // in contact with a wall or obstacle (fixed or movable) right now
    std::uint64_t commands = 0; // command packets that carried this robot's address
    std::uint64_t replies = 0;  // replies it gave (after loss)
    // For the run's log and metrics.
    int leftSpeed = 0, rightSpeed = 0;  // the wheel speeds commanded, -127..127
    double speed = 0, turnRate = 0;     // the body's own: mm/s along its heading, rad/s counter-clockwise
    Point velocity;                     // the body's, mm/s in the arena's frame
    double leftWheel = 0, rightWheel = 0;  // mm/s the wheels turn at, after the reflexes
    struct Odometry {
        double x = 0, y = 0, heading = 0;  // mm and rad, in the robot's own frame, as it believes
        std::int32_t leftSteps = 0, rightSteps = 0;
    } odometry;
    double battery = 0;                 // ADC units, without noise
    bool onCharger = false;
    bool lifted = false, silenced = false;  // by a supervisor or a scenario event
    struct Contacts {
        bool wall = false, obstacle = false, robot = false;
    } contacts;                         // what it touches right now
    std::vector<Touch> touches;         // the same, each body it touches, in order
    std::uint64_t lost = 0;             // replies lost on the way (--loss)
    Sensors received;                   // what the program got (RadioTally::received)
    // The proximity and ground sensors and the accelerometer as they read now
    // without noise; only in the snapshots a step observer asks for (they cost ray casts).
    struct Readings {
        std::array<std::int16_t, 8> prox{};
        std::array<std::int16_t, 4> ground{};
        std::array<std::int16_t, 3> acc{};  // x ahead, y to the left, z up
    };
    std::optional<Readings> readings;
    Sensors reported;      // what it last reported (its odometry as of now); only in World::snapshot()
};

// Where a movable obstacle is now.
struct ObjectState {
    std::size_t obstacle = 0;  // its index in the arena's obstacles
    Point position;            // mm, its centre
    double angle = 0;          // rad, counter-clockwise
};

struct Snapshot {
    double time = 0;  // simulated seconds since the start
    std::vector<RobotState> robots;
    std::int64_t nanoseconds = 0;  // the same time, exact
    std::uint64_t packets = 0;     // command packets so far
    std::vector<ObjectState> objects{};  // the movable obstacles, in the arena's order
};

}  // namespace sim::world
