// The arena as Box2D bodies: walls along its edges and its obstacles, all on one
// static body; and the test whether a robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <optional>

#include "world/arena.h"
#include "world/snapshot.h"

namespace sim::world {

// The arena's fixtures carry tags, so that a contact tells what it touches: a
// wall's its side, an obstacle's its index in the world file (a robot's body
// points to its robot: robot.h).
// What the static fixture is part of; nullopt for one that is neither.
std::optional<Touch> touchOf(const b2Fixture* fixture);

// Adds the walls and obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
