// The limits of a run's settings, one check each, whether the settings come
// from the command line or from a recording being replayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::launcher {

inline constexpr double kLongestRun = 1e7;  // s of simulated time: --duration, a recording's end

// What a value must be, for the messages of both.
inline constexpr const char* kLossLimit = "a probability from 0 to 1";
inline constexpr const char* kSeedLimit = "a whole number 0..4294967295";
inline constexpr const char* kAddressLimit = "robot addresses 0..65535 separated by commas";
inline constexpr const char* kDurationLimit = "a positive number of seconds";

bool isLoss(double value);         // finite, 0..1
bool isSeed(long long value);      // 0..4294967295
bool isAddress(long long value);   // 0..65535
bool isDuration(double seconds);   // finite, above 0, at most kLongestRun

// What is wrong with a list of robot addresses ("names address 3 more than
// once", "names more than 100 robots"), or "" when nothing is.
std::string robotsFault(const std::vector<std::uint16_t>& robots);

}  // namespace sim::launcher
