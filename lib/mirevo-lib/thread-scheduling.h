// How the system schedules the communication thread: it must wake on time for
// every 4 ms slot, also on a machine whose cores are busy.
#pragma once

#include <cstring>

namespace mirevo {

// Called by the communication thread as it starts, for itself alone. Asks for
// wake-ups within a microsecond of the deadline and, unless the environment
// variable MIREVO_REALTIME is "0", for real-time scheduling at a low priority
// where the system grants it to this process (on Linux, from the kernel or
// else from the desktop's RealtimeKit service); where it does not, the thread
// stays as it is and nothing is reported.
void tuneCommThreadScheduling();

// MIREVO_REALTIME as the thread reads it: anything but "0", or unset, asks.
inline bool realtimeWanted(const char* setting) { return setting == nullptr || std::strcmp(setting, "0") != 0; }

}  // namespace mirevo
