// Lengths between the world's millimetres and Box2D's units. Box2D is tuned for
// bodies of 0.1 to 10 units; one unit is 1 cm here, so a robot is 4 units
// across and contacts settle within 0.05 mm.
#pragma once

#include <box2d/box2d.h>

#include "world/arena.h"

namespace sim::world {

inline constexpr double kMmPerUnit = 10;

inline b2Vec2 toBox(Point p) {
    return {static_cast<float>(p.x / kMmPerUnit), static_cast<float>(p.y / kMmPerUnit)};
}
inline Point toMm(b2Vec2 v) { return {v.x * kMmPerUnit, v.y * kMmPerUnit}; }
inline float units(double mm) { return static_cast<float>(mm / kMmPerUnit); }

}  // namespace sim::world
