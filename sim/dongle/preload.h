// The emulated device works only in processes that run under umockdev's preload.
#pragma once

namespace sim {

// If this process does not run under libumockdev-preload, restarts it (same
// argv) with the preload added to LD_PRELOAD; returns only when it already does.
// ASan-built programs are told not to insist on coming first in LD_PRELOAD.
void restartUnderPreload(char** argv);

}  // namespace sim
