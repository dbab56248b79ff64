// The arena as Box2D bodies: walls along its edges and its obstacles, all on one
// static body; and the test whether a robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <optional>

#include "world/arena.h"
#include "world/snapshot.h"

namespace sim::world {

// The bodies and fixtures carry tags, so that a contact tells what it touches:
// a wall's fixture its side, an obstacle's its index in the world file, a
// robot's body its address.
void tagRobot(b2Body* body, std::uint16_t address);
// What the fixture is part of; nullopt for a body that is none of these.
std::optional<Touch> touchOf(const b2Fixture* fixture);

// Adds the walls and obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
