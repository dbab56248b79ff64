/*
 * Asks the system about a thread other than the calling one, through Windows calls or POSIX ones,
 * and picks quantiles from sorted lists. The CPU time is a running total, so a caller subtracts
 * two readings to get the cost of a span. If it cannot be read, the result is 0.0, the same as for
 * a thread that has used none.
 */
#include "link-bench-thread.h"

#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace linkbench {

double threadCpuSeconds(pthread_t thread) {
#if defined(_WIN32)
    // winpthreads' thread CPU clock is always the calling thread's: ask Windows.
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(pthread_gethandle(thread), &created, &exited, &kernel, &user)) return 0.0;
    // Joins the two 32-bit halves into one count of 100 ns units; 10,000,000 of them make one
    // second.
    const auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 100e-9;
#else
    clockid_t clock{};
    if (pthread_getcpuclockid(thread, &clock) != 0) return 0.0;
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

std::string realtimeState(pthread_t thread) {
#if defined(_WIN32)
    const int priority = GetThreadPriority(pthread_gethandle(thread));
    return priority == THREAD_PRIORITY_TIME_CRITICAL ? "yes (TIME_CRITICAL)"
                                                     : "no (priority " + std::to_string(priority) + ")";
#else
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread, &policy, &param) != 0) return "unknown (no thread)";
#if defined(SCHED_RESET_ON_FORK)
    // Linux can report this flag as part of the policy, and the comparisons below would then fail.
    policy &= ~SCHED_RESET_ON_FORK;
#endif
    if (policy == SCHED_FIFO) return "yes (SCHED_FIFO " + std::to_string(param.sched_priority) + ")";
    if (policy == SCHED_RR) return "yes (SCHED_RR " + std::to_string(param.sched_priority) + ")";
    return policy == SCHED_OTHER ? "no (SCHED_OTHER)" : "no (policy " + std::to_string(policy) + ")";
#endif
}

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    // The index is cut down, not rounded: with five values, q = 0.99 gives index 3, and only q = 1
    // reaches the largest.
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

}  // namespace linkbench
