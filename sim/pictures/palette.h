// The colours every picture of the arena shares (the SVG, the live page):
// walls, obstacles, chargers and the floor's grey levels.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "pictures/led-colour.h"

namespace sim::pictures {

inline constexpr const char* kWallColour = "#38424a";
inline constexpr const char* kObstacleColour = "#5d6a74";
inline constexpr const char* kChargerFill = "#bfe8b4";
inline constexpr const char* kChargerEdge = "#4f9a43";

// A floor grey level 0..1 as a slightly warm grey, never quite black or white.
inline std::string floorColour(double grey) {
    const double g = std::clamp(std::isfinite(grey) ? grey : 1.0, 0.0, 1.0);
    const int v = static_cast<int>(std::lround(38 + g * (244 - 38)));
    return hexColour(Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                         static_cast<std::uint8_t>(std::max(0, v - 6))});
}

}  // namespace sim::pictures
