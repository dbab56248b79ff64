// The arena a world is built on: its size, walls, obstacles, floor marks and
// chargers, which do not change during a run. Plain data in millimetres and
// radians, no physics engine types; the world, the world files and the
// pictures all read it.
#pragma once

#include <string>
#include <vector>

#include "world/robot-scales.h"

namespace sim::world {

struct Point {
    double x = 0, y = 0;  // mm; x to the right, y up, origin at the arena's lower-left corner
};

struct Obstacle {
    enum class Kind { Box, Cylinder, Segment };
    Kind kind = Kind::Box;
    Point center{};           // Box, Cylinder
    double width = 0, height = 0, angle = 0;  // Box: size in mm, rotation in rad
    double radius = 0;        // Cylinder
    Point from{}, to{};       // Segment (a thin wall)
    double thickness = 0;     // Segment, mm
    // A movable box or cylinder: robots push it; it slides on the floor against
    // `friction` times its weight. Its place above is where it starts.
    bool movable = false;
    double mass = 0;          // kg
    double friction = scale::kObjectFloorFriction;
};

// The robots' bodies and motors (defaults and meaning in world/robot-scales.h).
struct BodyFigures {
    double robotMass = scale::kRobotMass;                  // kg
    double accelerationLimit = scale::kAccelerationLimit;  // mm/s²
    double motorForce = scale::kMotorForce;                // N, each wheel
    double rollingResistance = scale::kRollingResistance;  // of the weight
    double lateralGrip = scale::kLateralGrip;              // of the weight
    double bodyFriction = scale::kBodyFriction;            // between bodies
};

// A patch of floor whose grey level differs from the arena's floor.
struct FloorMark {
    enum class Kind { Rect, Circle, Line };
    Kind kind = Kind::Line;
    Point center{};               // Rect, Circle
    double width = 0, height = 0; // Rect
    double radius = 0;            // Circle
    std::vector<Point> points{};  // Line: a polyline
    double lineWidth = 0;         // Line, mm
    double grey = 0;              // 0 black .. 1 white
    std::string name{};           // a floor mark that names a region (a nest), for the metrics; or empty
};

struct Arena {
    std::string name;
    double width = 0, height = 0;  // mm; the walls run along the four edges
    double floorGrey = 1;          // 0 black .. 1 white
    std::vector<Obstacle> obstacles;
    std::vector<FloorMark> floor;
    std::vector<FloorMark> chargers;  // charger zones, if any (grey unused)
    BodyFigures bodies;
};

// Distance from p to the segment from a to b.
double distanceToSegment(Point p, Point a, Point b);

// Whether a floor mark covers p. A picture cell of some size counts as covered
// a little before its centre is: `slack` widens a rectangle per axis, and a
// circle or line by the smaller of the two.
struct MarkSlack {
    double x = 0, y = 0;  // mm
};
bool markCovers(const FloorMark& mark, Point p, MarkSlack slack = {});

}  // namespace sim::world
