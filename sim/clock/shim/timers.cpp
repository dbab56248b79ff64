/*
 * Emulates timer descriptors with eventfds and a table, indexed by descriptor, of when each
 * expires in simulated time. Creating a timer marks its entry used but disarmed, and setting it
 * turns the program's time into a simulated expiry. Nothing fires by itself: an expired timer
 * becomes readable when fireDueTimers runs and writes its count to the eventfd, while
 * earliestTimer tells how far the clock may go before that is needed. One mutex guards changes to
 * the table, and closing a descriptor frees its entry.
 */
#include "timers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "shim-core.h"

namespace sim::clock::shim {
namespace {

constexpr int kMostTimers = 4096;  // descriptors above this stay real timers

struct Timer {
    bool used = false;
    clockid_t clock = CLOCK_MONOTONIC;
    std::int64_t expiry = kNoDeadline;  // simulated ns; kNoDeadline: disarmed
    std::int64_t interval = 0;
};

std::mutex timersMutex;
Timer timers[kMostTimers];

bool emulated(int fd) { return fd >= 0 && fd < kMostTimers && timers[fd].used; }

// A timer set anew has not expired yet: whatever it held is dropped.
void drain(int fd) {
    pollfd ready{fd, POLLIN, 0};
    const timespec now{0, 0};
    if (syscall(SYS_ppoll, &ready, 1, &now, nullptr, 0) <= 0) return;  // a blocking read would wait
    eventfd_t dropped = 0;
    // Reading an eventfd sets its counter back to 0, so expirations of the earlier setting are not
    // reported for the new one.
    eventfd_read(fd, &dropped);
}

itimerspec remaining(const Timer& t) {
    itimerspec value{};
    value.it_interval = toTimespec(t.interval);
    if (t.expiry != kNoDeadline) {
        const std::int64_t left = t.expiry - simNow();
        // An armed timer that is due but not yet fired shows 1 ns left, because a value of 0 would
        // say that it is disarmed.
        value.it_value = toTimespec(left > 0 ? left : 1);
    }
    return value;
}

}  // namespace

std::int64_t earliestTimer() {
    std::lock_guard lock(timersMutex);
    std::int64_t earliest = kNoDeadline;
    for (const Timer& t : timers) {
        if (t.used && t.expiry < earliest) earliest = t.expiry;
    }
    return earliest;
}

bool fireDueTimers() {
    if (!clockPresent()) return false;
    std::lock_guard lock(timersMutex);
    const std::int64_t now = simNow();
    bool fired = false;
    for (int fd = 0; fd < kMostTimers; ++fd) {
        Timer& t = timers[fd];
        if (!t.used || t.expiry > now) continue;
        std::uint64_t expirations = 1;
        if (t.interval > 0) {
            // Counts the expiry itself and each further interval that has passed, then moves the
            // expiry beyond now. With expiry 100, interval 30 and now 170, the count is 1 + 70 /
            // 30 = 3 (at 100, 130 and 160) and the next expiry is 190.
            expirations += static_cast<std::uint64_t>((now - t.expiry) / t.interval);
            t.expiry += static_cast<std::int64_t>(expirations) * t.interval;
        } else {
            t.expiry = kNoDeadline;
        }
        // The write adds to the counter, so expirations the program has not read yet pile up: 1
        // and then 3 read as 4.
        eventfd_write(fd, expirations);
        fired = true;
    }
    return fired;
}

}  // namespace sim::clock::shim

using namespace sim::clock::shim;

extern "C" {

int timerfd_create(int clock, int flags) {
    const bool simulated = clock == CLOCK_MONOTONIC || clock == CLOCK_REALTIME || clock == CLOCK_BOOTTIME;
    if (!clockPresent() || !simulated) {
        static const auto real = next<int (*)(int, int)>("timerfd_create");
        return real(clock, flags);
    }
    int eventFlags = 0;
    if ((flags & TFD_NONBLOCK) != 0) eventFlags |= EFD_NONBLOCK;
    if ((flags & TFD_CLOEXEC) != 0) eventFlags |= EFD_CLOEXEC;
    const int fd = eventfd(0, eventFlags);
    if (fd < 0) return fd;
    if (fd >= kMostTimers) {  // too many descriptors to follow: a real timer after all
        // This must come before the lock below, since close() may take the same mutex.
        close(fd);
        static const auto real = next<int (*)(int, int)>("timerfd_create");
        return real(clock, flags);
    }
    std::lock_guard lock(timersMutex);
    timers[fd] = Timer{true, static_cast<clockid_t>(clock), kNoDeadline, 0};
    return fd;
}

int timerfd_settime(int fd, int flags, const itimerspec* value, itimerspec* old) {
    if (!emulated(fd)) {
        static const auto real = next<int (*)(int, int, const itimerspec*, itimerspec*)>("timerfd_settime");
        return real(fd, flags, value, old);
    }
    if (value == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard lock(timersMutex);
    Timer& t = timers[fd];
    // The old setting is read before the entry changes; afterwards it would describe the new one.
    if (old != nullptr) *old = remaining(t);
    const std::int64_t start = toNs(value->it_value);
    // A zero first expiry disarms the timer, whatever the interval and flags say.
    if (start == 0) {
        t.expiry = kNoDeadline;
    } else {
        t.expiry = (flags & TFD_TIMER_ABSTIME) != 0 ? toSim(t.clock, start) : simNow() + start;
    }
    t.interval = toNs(value->it_interval);
    drain(fd);
    return 0;
}

int timerfd_gettime(int fd, itimerspec* value) {
    if (!emulated(fd)) {
        static const auto real = next<int (*)(int, itimerspec*)>("timerfd_gettime");
        return real(fd, value);
    }
    std::lock_guard lock(timersMutex);
    *value = remaining(timers[fd]);
    return 0;
}

int close(int fd) {
    if (fd >= 0 && fd < kMostTimers) {
        std::lock_guard lock(timersMutex);
        // The entry is freed before the real close. Once the number is free, another thread may
        // get it for a new timer, and clearing it then would wipe out that timer.
        timers[fd].used = false;
    }
    static const auto real = next<int (*)(int)>("close");
    return real(fd);
}

}  // extern "C"
