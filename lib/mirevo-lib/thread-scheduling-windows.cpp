// Windows: the highest priority of the process's priority class. It needs no
// right, so it is always granted; the class of the process stays as it is.
#include <windows.h>

#include <cstdlib>

#include "mirevo-lib/thread-scheduling.h"

namespace mirevo {

void tuneCommThreadScheduling() {
    if (!realtimeWanted(std::getenv("MIREVO_REALTIME"))) return;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace mirevo
