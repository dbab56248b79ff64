// At start-up, before the program runs: its timed waits on condition variables
// last their simulated length on each clock. They go through the functions a
// program calls (so a C library whose calls the shim no longer sees fails
// here), on a clock of the check's own, so that the run's time does not move.
// Where they do not, the process says so in one line and exits 2 rather than
// run with wrong time-outs.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "shim-core.h"

using namespace sim::clock::shim;

namespace {

constexpr std::int64_t kWaitNs = 1'000'000;  // simulated

struct Outcome {
    const char* failed = nullptr;  // which wait went wrong
    std::int64_t lastedNs = 0;
    int result = 0;
};

// One timed wait of kWaitNs on `clock`, which is `cond`'s.
bool waitLasts(pthread_cond_t& cond, clockid_t clock, Outcome& outcome, const char* name) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    timespec until{};
    clock_gettime(clock, &until);
    until = toTimespec(toNs(until) + kWaitNs);
    const std::int64_t began = simNow();
    pthread_mutex_lock(&mutex);
    int result = 0;
    while ((result = pthread_cond_timedwait(&cond, &mutex, &until)) == 0) {
    }
    pthread_mutex_unlock(&mutex);
    const std::int64_t lasted = simNow() - began;
    if (result == ETIMEDOUT && lasted >= kWaitNs && lasted < 2 * kWaitNs) return true;
    outcome = Outcome{name, lasted, result};
    return false;
}

void checkEachClock(void* raw) {
    auto& outcome = *static_cast<Outcome*>(raw);
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_cond_t cond;
    pthread_cond_init(&cond, &monotonic);
    pthread_condattr_destroy(&monotonic);
    const bool onMonotonic = waitLasts(cond, CLOCK_MONOTONIC, outcome, "the monotonic clock");
    pthread_cond_destroy(&cond);
    if (!onMonotonic) return;
    pthread_cond_init(&cond, nullptr);  // at the same address, now on the real-time clock
    const bool onRealTime = waitLasts(cond, CLOCK_REALTIME, outcome, "the real-time clock");
    pthread_cond_destroy(&cond);
    if (!onRealTime) return;
    pthread_cond_t initialised = PTHREAD_COND_INITIALIZER;
    waitLasts(initialised, CLOCK_REALTIME, outcome, "the real-time clock, initialised statically");
}

[[noreturn]] void refuse(const char* why) {
    char line[512];
    const int size = std::snprintf(line, sizeof line, "mirevo-sim: %s cannot run on simulated time: %s\n",
                                   program_invocation_short_name, why);
    if (size > 0) {
        const std::size_t length = static_cast<std::size_t>(size) < sizeof line ? static_cast<std::size_t>(size) : sizeof line - 1;
        [[maybe_unused]] const ssize_t written = write(2, line, length);
    }
    _exit(2);
}

}  // namespace

namespace sim::clock::shim {

void checkTimedWaits() {
    beginUsb();  // the run's clock stands still meanwhile
    Outcome outcome;
    const bool checked = onOwnClock(checkEachClock, &outcome);
    endUsb();
    if (!checked) refuse("its timed waits cannot be checked (no thread for the check's clock)");
    if (outcome.failed == nullptr) return;
    char why[256];
    std::snprintf(why, sizeof why,
                  "a timed wait of %.3f ms on a condition variable of %s ended after %.3f ms of simulated time%s",
                  static_cast<double>(kWaitNs) * 1e-6, outcome.failed, static_cast<double>(outcome.lastedNs) * 1e-6,
                  outcome.result == ETIMEDOUT ? "" : " without timing out");
    refuse(why);
}

}  // namespace sim::clock::shim
