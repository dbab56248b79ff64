// How a robot's RGB LED looks in a picture. The LED levels run 0..100 and a
// program often uses low levels, so the colour is shown at full brightness with
// the hue the levels give; a robot whose LED is off gets a neutral grey that
// stays visible on light and dark floors alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim::views {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kUnlitColour{138, 146, 158};

inline Rgb ledColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const int top = std::max({red, green, blue});
    if (top == 0) return kUnlitColour;
    auto scale = [top](int level) { return static_cast<std::uint8_t>((level * 255 + top / 2) / top); };
    return {scale(red), scale(green), scale(blue)};
}

inline std::string hexColour(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

}  // namespace sim::views
