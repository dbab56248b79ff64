// --replay FILE: the world of a recorded run, run again from its command
// packets with no program, and its picture, log and metrics written as the
// run wrote them.
#pragma once

#include "launcher/options.h"

namespace sim::launcher {

// Returns the launcher's exit status: 0, 2 for a file that is not a good
// recording or an output that cannot be created, 1 if an output fails.
int replay(const Options& options);

}  // namespace sim::launcher
