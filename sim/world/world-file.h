// World files: the arena, its obstacles and floor, and the robots' start poses,
// read from JSON (schema in sim/worlds/README.md). Lengths in the file are mm,
// angles degrees; the values returned here are mm and radians.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "world/arena.h"
#include "world/region.h"
#include "world/scenario-event.h"

namespace sim::world {

// The most robots a world holds: as many as the radio link serves.
inline constexpr int kMostRobots = 100;
// The largest world file read, in bytes; the shipped worlds are a few kilobytes.
inline constexpr std::size_t kLargestWorldFile = 1 << 20;

struct RobotPlacement {
    std::uint16_t address = 0;
    std::optional<Point> position{};  // mm; absent: laid out automatically
    double heading = 0;             // rad
    std::uint8_t selector = 0, tvRemote = 0;
    bool headingGiven = false;      // a robot laid out at random keeps a heading it was given
};

// How the robots without a position are laid out ("placement").
struct StartPlacement {
    // false: spread over the arena in a fixed layout; true: at random, with
    // random headings, from the run's seed.
    bool random = false;
    double minSpacing = 50;        // mm between the centres of robots placed at random and any other robot
    std::optional<Region> region;  // where their bodies lie; absent: anywhere in the arena
};

struct WorldFile {
    Arena arena;
    std::vector<RobotPlacement> robots;  // may be empty
    StartPlacement placement;
    std::vector<ScenarioEvent> events;   // in the file's order
};

// One clear message: "FILE: PLACE: WHAT", e.g.
// "worlds/x.json: obstacles[2].radius: must be a positive number".
class WorldFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

WorldFile loadWorldFile(const std::string& path);  // throws WorldFileError
WorldFile parseWorldFile(const std::string& text, const std::string& nameForMessages);

}  // namespace sim::world
