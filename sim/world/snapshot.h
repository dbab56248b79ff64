// What the pictures (the SVG writer and the live terminal view) see of the
// simulated robots at one moment, beside the arena (world/arena.h). Plain data
// in millimetres and radians; no physics engine types.
#pragma once

#include <cstdint>
#include <vector>

#include "dongle/robot-wire.h"
#include "world/arena.h"
#include "world/robot-scales.h"

namespace sim::world {

struct RobotState {
    std::uint16_t address = 0;
    Point position;             // mm, centre of the body
    double heading = 0;         // rad, 0 along +x, counter-clockwise positive
    double radius = scale::kBodyRadius;  // mm
    std::uint8_t red = 0, green = 0, blue = 0;  // LED levels 0..100 as commanded
    std::uint8_t smallLeds = 0;                 // the small LEDs' bits as commanded
    bool sleeping = false;
    bool touching = false;      // in contact with a wall or obstacle right now
    std::uint64_t commands = 0; // command packets that carried this robot's address
    std::uint64_t replies = 0;  // replies it gave (after loss)
    int leftSpeed = 0, rightSpeed = 0;  // wheel speeds as commanded, -127..127
    SensorValues reported;      // what it last reported (its odometry as of now); no new reading is taken
};

struct Snapshot {
    double time = 0;  // simulated seconds since the start
    std::vector<RobotState> robots;
    std::uint64_t packets = 0;  // command packets the robots have been sent so far
};

}  // namespace sim::world
