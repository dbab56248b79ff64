// What a recording holds, checked as a world file and the command line are
// before it is trusted, whatever its checksum says: the settings against the
// limits of the options and of the world file (run-limits.h, world-file.h),
// every packet's time and the end's within the longest run and the packets
// within the end, so that a replay does no more than the recorded run could
// have done. Each returns what is wrong, for "damaged recording (WHAT)", or "".
#pragma once

#include <cstdint>
#include <string>

#include "launcher/recording-file.h"

namespace sim::launcher {

// Reads the settings' JSON text into `settings`.
std::string readSettings(const std::string& json, RecordingSettings& settings);
// A packet's time, in world steps.
std::string packetStepsFault(std::uint64_t steps);
// The end of the run, in simulated ns as the file holds them, and the latest packet's steps.
std::string endFault(std::uint64_t endNs, std::uint64_t latestSteps);

}  // namespace sim::launcher
