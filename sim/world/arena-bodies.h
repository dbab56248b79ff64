// The arena as Box2D bodies: walls along its edges and its fixed obstacles, all
// on one static body, and a body for each movable one; and the test whether a
// robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "world/arena.h"
#include "world/snapshot.h"

namespace sim::world {

// The arena's fixtures and the movable objects' carry tags, so that a contact
// tells what it touches: a wall's its side, an obstacle's or object's its index
// in the world file (a robot's body points to its robot: robot.h).
// What the fixture is part of; nullopt for one that is none of these.
std::optional<Touch> touchOf(const b2Fixture* fixture);

// Adds the walls and fixed obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);
// Adds the movable obstacles, each a body sliding on `ground`, in the arena's order.
std::vector<b2Body*> addObjects(b2World& physics, b2Body* ground, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
