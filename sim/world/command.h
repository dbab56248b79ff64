// What a robot is told to do, as the world acts on it: its LEDs and wheels,
// its IR emitters, its reflexes, and the calibrations to make now.
#pragma once

#include <cstdint>

namespace sim::world {

struct Command {
    std::uint8_t red = 0, green = 0, blue = 0;  // LED levels 0..100
    std::uint8_t smallLeds = 0;                 // one bit per small LED
    int leftSpeed = 0, rightSpeed = 0;          // -127..127
    bool sleep = false;                         // the robot stands still and senses nothing
    bool frontIrs = false, backIr = false;      // its emitters light other robots' sensors
    bool obstacleAvoidance = false, cliffAvoidance = false;  // its own reflexes
    // Once, as the command arrives: forget the sensors' offsets / the odometry.
    bool calibrateSensors = false, calibrateOdometry = false;
};

}  // namespace sim::world
