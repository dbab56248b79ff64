// --replay FILE: the world of a recorded run, run again from its command
// packets with no program, and its picture written as the run wrote it.
#pragma once

#include "launcher/options.h"

namespace sim::launcher {

// Returns the launcher's exit status: 0, 2 for a file that is not a good recording, 1 if the picture fails.
int replay(const Options& options);

}  // namespace sim::launcher
