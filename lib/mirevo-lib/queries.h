// Sensor copies shared by the all-robot and four-robot getters.
#pragma once

#include <cstdint>

#include "mirevo-lib/robot-table.h"

namespace mirevo {

// Copies the rows of robot ids 0..count-1, robot after robot, into out.
template <int N>
void copyRows(std::int32_t (&column)[kMaxRobots][N], std::int32_t* out, std::uint32_t count);

extern template void copyRows<kProxSensors>(std::int32_t (&)[kMaxRobots][kProxSensors], std::int32_t*, std::uint32_t);
extern template void copyRows<kGroundSensors>(std::int32_t (&)[kMaxRobots][kGroundSensors], std::int32_t*,
                                              std::uint32_t);

}  // namespace mirevo
