// Obstacles and floor marks added, moved and removed during a run: the arena's
// lists and the physics' bodies changed together, so that what the robots
// touch and sense is what the pictures draw.
#pragma once

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "world/arena.h"
#include "world/world-action.h"

namespace sim::world {

// The most obstacles, and floor marks, an arena holds, removed ones included.
inline constexpr std::size_t kMostArenaParts = 10000;

struct ArenaParts {
    b2World& physics;
    b2Body* ground;                 // holds the walls and fixed obstacles
    std::vector<b2Body*>& objects;  // per obstacle: its body if movable, else nullptr
    Arena& arena;
};

// Does an action on an obstacle or a floor mark (changesArena(action.kind)),
// telling in action.name what an added one is called: its name, else
// "obstacle N" or "mark N" (N its index). A mark is found by its name when no
// other has it, else as "mark N". False, with why, when it names none there
// is, an obstacle's name is taken, or an obstacle would overlap a robot or a
// movable obstacle; nothing changes then.
bool changeArena(ArenaParts parts, WorldAction& action, std::string& why);

}  // namespace sim::world
