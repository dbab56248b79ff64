// The arena as Box2D bodies: walls along its edges and its fixed obstacles, all
// on one static body, and a body for each movable one; and the test whether a
// robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "world/arena.h"

namespace sim::world {

// The walls' fixtures carry this tag, movable objects' kObjectTag, the fixed
// obstacles' and robots' none, so that a contact tells them apart.
inline constexpr std::uintptr_t kWallTag = 1;
inline constexpr std::uintptr_t kObjectTag = 2;
bool isWall(const b2Fixture* fixture);
bool isObject(const b2Fixture* fixture);

// Adds the walls and fixed obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);
// Adds the movable obstacles, each a body sliding on `ground`, in the arena's order.
std::vector<b2Body*> addObjects(b2World& physics, b2Body* ground, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
