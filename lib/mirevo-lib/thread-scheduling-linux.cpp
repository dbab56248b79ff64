// Linux: SCHED_FIFO at a low priority, which the kernel grants to root, to
// CAP_SYS_NICE and up to RLIMIT_RTPRIO (often raised for the `audio` group);
// where it refuses, the desktop's RealtimeKit service may grant it.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

#include "mirevo-lib/thread-scheduling.h"
#if MIREVO_REALTIME_KIT
#include "mirevo-lib/realtime-kit.h"
#endif

namespace mirevo {
namespace {

// Above every ordinary thread, below the audio servers and the kernel's own.
constexpr int kRealtimePriority = 5;

// SCHED_RESET_ON_FORK: a thread that this one creates (libusb's, on a
// reconnect) starts as an ordinary thread again. Through pthreads, whose own
// record of the thread's policy, which pthread_getschedparam may answer
// from, would otherwise miss the change.
bool setFifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

void tuneCommThreadScheduling() {
    prctl(PR_SET_TIMERSLACK, 1000UL);  // wake within a microsecond of the pacing deadline
    if (!realtimeWanted(std::getenv("MIREVO_REALTIME"))) return;
    if (setFifo(kRealtimePriority)) return;
    // Without the capability the limit caps the priority.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        setFifo(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kRealtimePriority))))
        return;
#if MIREVO_REALTIME_KIT
    askRealtimeKit(kRealtimePriority);
#endif
}

}  // namespace mirevo
