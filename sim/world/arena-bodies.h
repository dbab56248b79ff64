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
// Adds the movable obstacles, each a body sliding on `ground`: one entry per
// obstacle of the arena, its body if it is movable, else nullptr.
std::vector<b2Body*> addObjects(b2World& physics, b2Body* ground, const Arena& arena);

// Obstacles added, moved and removed during a run. `index` is the obstacle's
// place in the arena's list. Adds a fixed one's fixture to `ground` (nullptr
// returned) or a movable one's body (returned).
b2Body* addObstacle(b2World& physics, b2Body* ground, const Obstacle& obstacle, std::size_t index,
                    const BodyFigures& figures);
// Takes obstacle `index` out: its body `object` if it is movable, else its fixture on `ground`.
void removeObstacle(b2World& physics, b2Body* ground, b2Body* object, std::size_t index);
// Whether the obstacle, where it is given, overlaps a robot or movable object other than `except`.
bool overlapsMoving(const b2World& physics, const Obstacle& obstacle, const b2Body* except);

// Whether a disc of `radius` mm at `centre` lies inside the arena and overlaps no fixture.
bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius);

}  // namespace sim::world
