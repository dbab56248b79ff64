// What a supervisor or a scenario event of the world file may do to the world
// between two of its steps: place a robot, lift it out and put it back,
// silence its radio, set its battery; add, move and remove an obstacle or a
// floor mark. Read from the same JSON in both places
// (the channel's requests, the world file's "events"), so that the two never
// differ in what they accept.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "world/arena.h"

namespace sim::world {

struct WorldAction {
    enum class Kind {
        Place, Lift, PutBack, Silence, Battery,
        AddObstacle, MoveObstacle, RemoveObstacle, AddMark, MoveMark, RemoveMark,
    } kind = Kind::Place;
    std::uint16_t address = 0;      // the robot's
    std::optional<Point> position;  // mm: Place (always), PutBack (optional); a move's new anchor (arena.h)
    double heading = 0;             // rad
    bool on = true;                 // Silence
    double level = 0;               // Battery, ADC units
    // Obstacles and floor marks.
    std::string name;                  // the one moved or removed; the one added (empty: the world names it)
    std::optional<Obstacle> obstacle;  // AddObstacle
    std::optional<FloorMark> mark;     // AddMark
    std::optional<double> angle;       // MoveObstacle, rad; absent: as it was
    // The arguments as read (JSON text) of an action on obstacles and marks:
    // readAction reads them back to the same action, bit for bit, for a replay.
    std::string arguments;
};

// Whether the action changes the arena (an obstacle or a floor mark) rather than a robot.
bool changesArena(WorldAction::Kind kind);

// The action's name as in the requests: "place", "lift", "put_back", "silence",
// "battery", "add_obstacle", "move_obstacle", "remove_obstacle", "add_mark", "move_mark", "remove_mark".
const char* actionName(WorldAction::Kind kind);
// Whether `name` names an action; its kind then.
std::optional<WorldAction::Kind> actionKind(const std::string& name);

// A fault in an action's arguments: `place` is the member at fault ("x", "heading").
struct ActionError : std::runtime_error {
    ActionError(std::string where, const std::string& what) : std::runtime_error(what), place(std::move(where)) {}
    std::string place;
};

// Reads an action of `kind` from an object's arguments, leaving out `ignored`
// (the request's "cmd", "id" and "at"; nothing in a world file's event).
// Throws ActionError for a missing, unknown or out-of-range argument.
WorldAction readAction(WorldAction::Kind kind, const nlohmann::json& arguments,
                       std::initializer_list<const char*> ignored);

// Whether `name` may name an obstacle or a floor mark (one line, 1 to
// kLongestName bytes); why not, in `why`.
inline constexpr std::size_t kLongestName = 64;
bool soundName(const std::string& name, std::string& why);

// The actions' names, "place, lift, ...", for messages.
std::string actionNames();

// The action as a request's arguments, with "cmd": readAction reads it back to the same action.
nlohmann::json actionJson(const WorldAction& action);

}  // namespace sim::world
