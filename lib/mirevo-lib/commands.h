// Command writes shared by the per-robot, all-robot and four-robot setters.
#pragma once

#include <cstdint>

#include "mirevo-lib/robot-table.h"

namespace mirevo {

// Writes all eight command fields of a robot id unchanged (flags: two bytes).
void storeCommandFields(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        const std::uint8_t* flags, std::int8_t left, std::int8_t right,
                        std::uint8_t leds);
// Speeds of robot ids 0..count-1 from the caller's array.
void storeSpeeds(std::int8_t (&column)[kMaxRobots], const std::int8_t* speeds, std::uint32_t count);
// LED levels of robot ids 0..count-1, each clamped to 100 in the caller's array first.
void storeClampedLevels(std::uint8_t (&column)[kMaxRobots], std::uint8_t* levels, std::uint32_t count);
// Sensor calibration request of one robot id: counter reset first, then the bit.
void requestSensorCalibration(int id);

}  // namespace mirevo
