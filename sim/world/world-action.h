// What a supervisor or a scenario event of the world file may do to the world
// between two of its steps: place a robot, lift it out and put it back,
// silence its radio, set its battery. Read from the same JSON in both places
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
    enum class Kind { Place, Lift, PutBack, Silence, Battery } kind = Kind::Place;
    std::uint16_t address = 0;
    std::optional<Point> position;  // mm: Place (always), PutBack (optional)
    double heading = 0;             // rad
    bool on = true;                 // Silence
    double level = 0;               // Battery, ADC units
};

// The action's name as in the requests: "place", "lift", "put_back", "silence", "battery".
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

// The action as a request's arguments, with "cmd": readAction reads it back to the same action.
nlohmann::json actionJson(const WorldAction& action);

}  // namespace sim::world
