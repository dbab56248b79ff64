// The eight proximity sensors' reflections: ray casts from the robot's body
// against everything else in the world, turned into readings by the sensor curve.
#pragma once

#include <box2d/box2d.h>

#include <array>
#include <cstdint>

#include "world/arena.h"

namespace sim::world {

// The reading of one ray for a surface `gapMm` from the body's edge: about 1000 at
// contact, falling steeply to 0 at the sensor's range.
double proximityResponse(double gapMm);

// Sensor 0 looks along `heading`, the others follow clockwise 45° apart. The
// result is each sensor's reflection before its own gain and offset, for the
// sensors whose bits `sensors` sets (0 for the others).
std::array<double, 8> proximityReflections(const b2World& physics, const b2Body* self, Point centre, double heading,
                                           std::uint8_t sensors = 0xFF);

}  // namespace sim::world
