// The desktop's RealtimeKit service (org.freedesktop.RealtimeKit1 on the system
// bus), which grants real-time scheduling to a thread whose process the kernel
// itself refuses it.
#pragma once

namespace mirevo {

// Asks the service to make the calling thread real-time at `priority`, or at
// the service's highest where that is lower, after limiting the process's
// real-time CPU time as the service requires. Returns whether it was granted.
// With no bus, no service or a refusal it returns false and says nothing; each
// call on the bus waits a bounded time.
bool askRealtimeKit(int priority);

}  // namespace mirevo
