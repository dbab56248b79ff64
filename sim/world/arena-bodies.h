// The arena as Box2D bodies: walls along its edges and its obstacles, all on one
// static body; and the test whether a robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "world/arena.h"

namespace sim::world {

// The walls' fixtures carry this tag, the obstacles' none, so that a contact tells the two apart.
inline constexpr std::uintptr_t kWallTag = 1;
bool isWall(const b2Fixture* fixture);

// Adds the walls and obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
