// The arena as Box2D bodies: walls along its edges and its obstacles, all on one
// static body; and the test whether a robot's disc fits somewhere.
#pragma once

#include <box2d/box2d.h>

#include "world/arena.h"

namespace sim::world {

// Adds the walls and obstacles to `physics`; returns the static body that holds them.
b2Body* addArenaBodies(b2World& physics, const Arena& arena);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
