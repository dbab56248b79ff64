// What the pictures (the SVG writer and the live terminal view) see of the
// simulated world: the arena, which does not change, and the robots' state at
// one moment. Plain data in millimetres and radians; no physics engine types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::world {

struct Point {
    double x = 0, y = 0;  // mm; x to the right, y up, origin at the arena's lower-left corner
};

struct Obstacle {
    enum class Kind { Box, Cylinder, Segment };
    Kind kind = Kind::Box;
    Point center;             // Box, Cylinder
    double width = 0, height = 0, angle = 0;  // Box: size in mm, rotation in rad
    double radius = 0;        // Cylinder
    Point from, to;           // Segment (a thin wall)
    double thickness = 0;     // Segment, mm
};

// A patch of floor whose grey level differs from the arena's floor.
struct FloorMark {
    enum class Kind { Rect, Circle, Line };
    Kind kind = Kind::Line;
    Point center;                 // Rect, Circle
    double width = 0, height = 0; // Rect
    double radius = 0;            // Circle
    std::vector<Point> points;    // Line: a polyline
    double lineWidth = 0;         // Line, mm
    double grey = 0;              // 0 black .. 1 white
};

struct Arena {
    std::string name;
    double width = 0, height = 0;  // mm; the walls run along the four edges
    double floorGrey = 1;          // 0 black .. 1 white
    std::vector<Obstacle> obstacles;
    std::vector<FloorMark> floor;
    std::vector<FloorMark> chargers;  // charger zones, if any (grey unused)
};

struct RobotState {
    std::uint16_t address = 0;
    Point position;             // mm, centre of the body
    double heading = 0;         // rad, 0 along +x, counter-clockwise positive
    double radius = 20;         // mm
    std::uint8_t red = 0, green = 0, blue = 0;  // LED levels 0..100 as commanded
    std::uint8_t smallLeds = 0;                 // the small LEDs' bits as commanded
    bool sleeping = false;
    bool touching = false;      // in contact with a wall or obstacle right now
    std::uint64_t commands = 0; // command packets that carried this robot's address
    std::uint64_t replies = 0;  // replies it gave (after loss)
};

struct Snapshot {
    double time = 0;  // simulated seconds since the start
    std::vector<RobotState> robots;
};

}  // namespace sim::world
