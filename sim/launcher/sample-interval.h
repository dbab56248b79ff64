// How often a run's world is sampled for the picture and the reply rates; a
// replay samples its world as the run did.
#pragma once

#include <chrono>

namespace sim::launcher {

inline constexpr std::chrono::milliseconds kSampleInterval{20};

}  // namespace sim::launcher
