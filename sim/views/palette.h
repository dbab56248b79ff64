// The colours every picture of the arena shares (the SVG, the live page):
// walls, obstacles, chargers and the floor's grey levels.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "views/led-colour.h"

namespace sim::views {

inline constexpr const char* kWallColour = "#38424a";
inline constexpr const char* kObstacleColour = "#5d6a74";
inline constexpr const char* kObjectColour = "#d9a13b";  // movable obstacles: pucks and boxes to push
inline constexpr const char* kObjectPathColour = "#9a6a14";  // where they were pushed, darker than themselves
inline constexpr const char* kChargerFill = "#bfe8b4";
inline constexpr const char* kChargerEdge = "#4f9a43";

// A floor grey level 0..1 as a slightly warm grey, never quite black or white.
inline std::string floorColour(double grey) {
    const double g = std::clamp(std::isfinite(grey) ? grey : 1.0, 0.0, 1.0);
    const int v = static_cast<int>(std::lround(38 + g * (244 - 38)));
    return hexColour(Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                         static_cast<std::uint8_t>(std::max(0, v - 6))});
}

// A floor mark's grey in pictures: the same order of shades as the floor's,
// but never as dark as an obstacle, so that a dark line does not read as a wall.
inline std::string markColour(double grey) {
    const double g = std::clamp(std::isfinite(grey) ? grey : 1.0, 0.0, 1.0);
    return floorColour(0.4 + 0.6 * g);
}

// A colour of its own for each robot: hues a golden angle apart, so that
// neighbouring addresses differ most.
inline Rgb robotColour(unsigned address) {
    const double hue = std::fmod(address * 137.508, 360.0) / 60.0;
    const double x = 1 - std::fabs(std::fmod(hue, 2.0) - 1);
    const double c = 0.78, low = 0.12;  // saturated but not glaring
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0: r = c, g = c * x; break;
        case 1: r = c * x, g = c; break;
        case 2: g = c, b = c * x; break;
        case 3: g = c * x, b = c; break;
        case 4: r = c * x, b = c; break;
        default: r = c, b = c * x; break;
    }
    auto level = [low](double v) { return static_cast<std::uint8_t>(std::lround((low + v) * 255)); };
    return {level(r), level(g), level(b)};
}

// Early to late in a run: blue through green to yellow.
inline Rgb timeColour(double fraction) {
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    auto mix = [f](double a, double b, double c) {
        const double v = f < 0.5 ? a + (b - a) * f * 2 : b + (c - b) * (f - 0.5) * 2;
        return static_cast<std::uint8_t>(std::lround(v));
    };
    return {mix(40, 40, 235), mix(70, 170, 200), mix(210, 110, 30)};
}

}  // namespace sim::views
