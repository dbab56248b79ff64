// The program's sleeps last simulated time.
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "shim-core.h"

using namespace sim::clock::shim;

namespace {

constexpr std::int64_t kBillion = 1000000000LL;

// A null or out-of-range time is not slept on simulated time: the callers hand it to the real
// function, which answers for it in its own way.
bool valid(const timespec* t) { return t != nullptr && t->tv_nsec >= 0 && t->tv_nsec < kBillion && t->tv_sec >= 0; }

// Sleeps `ns` of simulated time; on a signal, reports what was left.
int sleepFor(std::int64_t ns, timespec* left) {
    // The deadline is fixed once, so the rest after a signal is the deadline minus the simulated
    // time by then: a 5 s sleep cut off after 2 s leaves 3 s. toTimespec turns a negative rest
    // into 0.
    const std::int64_t deadline = simNow() + ns;
    if (sleepUntil(deadline) == WaitEnd::Reached) return 0;
    if (left != nullptr) *left = toTimespec(deadline - simNow());
    return EINTR;
}

bool followsSimulatedTime(clockid_t clock) {
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_MONOTONIC:
        case CLOCK_BOOTTIME:
        case CLOCK_TAI:
        case CLOCK_REALTIME_ALARM:
        case CLOCK_BOOTTIME_ALARM:
            return active();
        default:
            return false;
    }
}

}  // namespace

extern "C" {

int nanosleep(const timespec* request, timespec* left) {
    if (!active() || !valid(request)) {
        static const auto real = next<int (*)(const timespec*, timespec*)>("nanosleep");
        return real(request, left);
    }
    const int result = sleepFor(toNs(*request), left);
    if (result == 0) return 0;
    // sleepFor returns the error number itself. It has to go through errno here, while
    // clock_nanosleep passes it back as its result.
    errno = result;
    return -1;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* left) {
    if (!followsSimulatedTime(clock) || !valid(request)) {
        static const auto real = next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
        return real(clock, flags, request, left);
    }
    if ((flags & TIMER_ABSTIME) != 0) {
        // An absolute sleep leaves `left` untouched, since the caller can repeat the call with the
        // same time.
        return sleepUntil(toSim(clock, toNs(*request))) == WaitEnd::Reached ? 0 : EINTR;
    }
    return sleepFor(toNs(*request), left);
}

int usleep(useconds_t micros) {
    if (!active()) {
        static const auto real = next<int (*)(useconds_t)>("usleep");
        return real(micros);
    }
    if (sleepFor(static_cast<std::int64_t>(micros) * 1000, nullptr) == 0) return 0;
    errno = EINTR;
    return -1;
}

unsigned int sleep(unsigned int seconds) {
    if (!active()) {
        static const auto real = next<unsigned int (*)(unsigned int)>("sleep");
        return real(seconds);
    }
    timespec left{};
    if (sleepFor(static_cast<std::int64_t>(seconds) * kBillion, &left) == 0) return 0;
    // Rounds up, so that a rest below one second does not look like a finished sleep: 2.3 s left
    // gives 3, and 0.4 s gives 1.
    return static_cast<unsigned int>(left.tv_sec + (left.tv_nsec > 0 ? 1 : 0));
}

}  // extern "C"
