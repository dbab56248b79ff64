// Everything a robot senses and counts, as the world measures it.
#pragma once

#include <array>
#include <cstdint>

namespace sim::world {

struct Sensors {
    std::array<std::int16_t, 8> prox{}, proxAmbient{};  // the ring, sensor 0 ahead, then clockwise
    std::array<std::int16_t, 4> ground{}, groundAmbient{};
    std::int16_t accX = 0, accY = 0, accZ = 0;
    std::int16_t battery = 0;
    std::uint8_t selector = 0, tvRemote = 0;
    bool charging = false, charged = false;            // on a charger, below / at the full level
    std::int16_t thetaTenths = 0, xPos = 0, yPos = 0;  // odometry; heading in tenths of a degree
    std::int32_t leftSteps = 0, rightSteps = 0;

    bool operator==(const Sensors&) const = default;
};

}  // namespace sim::world
