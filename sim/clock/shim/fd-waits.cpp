// Waits on descriptors (poll, select, epoll) whose time-outs are simulated
// time. Nothing can wake a thread out of the kernel's wait when the clock
// moves, so a wait with a time-out is made of short real waits, each followed
// by a look at the clock and at the timers whose expiry has passed.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "call-charge.h"
#include "shim-core.h"
#include "timers.h"

using namespace sim::clock::shim;

namespace {

constexpr std::int64_t kMilli = 1000000;

// A negative time-out waits for ever; 0 gives a deadline of now, which makes waitOnDescriptors
// look once and return. The factor is 64-bit, so a large int of milliseconds does not overflow in
// the product.
std::int64_t deadlineAfterMillis(int timeout) { return timeout < 0 ? kNoDeadline : simNow() + timeout * kMilli; }
std::int64_t deadlineAfter(const timespec* t) { return t == nullptr ? kNoDeadline : simNow() + toNs(*t); }

// `attempt(limit)` is one real wait that lasts at most `limit` ns (0: only
// look, -1: without limit) and returns as the call would. Repeats it until
// it reports something or simulated time reaches `deadline`.
template <typename Attempt>
int waitOnDescriptors(std::int64_t deadline, Attempt attempt) {
    chargeCall();  // a look that finds nothing ready costs time too
    fireDueTimers();
    int result = attempt(0);
    if (result != 0 || deadline <= simNow()) return result;
    std::int64_t published = -1;
    for (;;) {
        const std::int64_t until = std::min(deadline, earliestTimer());
        if (until != published) {
            beginWait(until);
            published = until;
        } else {
            keepWaiting(until);
        }
        result = attempt(until == kNoDeadline ? -1 : kSliceNs);
        if (result != 0) break;
        if (fireDueTimers() && (result = attempt(0)) != 0) break;
        if (waitOver(deadline)) break;
    }
    endWait();
    return result;
}

// The caller owns `storage`, which must live until the real call returns; null stands for no
// limit.
timespec* sliceOf(std::int64_t limit, timespec& storage) {
    if (limit < 0) return nullptr;
    storage = toTimespec(limit);
    return &storage;
}

int realPpoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    static const auto real = next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    return real(fds, count, timeout, mask);
}

int realPselect(int n, fd_set* r, fd_set* w, fd_set* e, const timespec* timeout, const sigset_t* mask) {
    static const auto real = next<int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>("pselect");
    return real(n, r, w, e, timeout, mask);
}

int realEpollWait(int ep, epoll_event* events, int most, const timespec* timeout, const sigset_t* mask) {
    static const auto real = next<int (*)(int, epoll_event*, int, const timespec*, const sigset_t*)>("epoll_pwait2");
    if (real != nullptr) return real(ep, events, most, timeout, mask);
    static const auto older = next<int (*)(int, epoll_event*, int, int, const sigset_t*)>("epoll_pwait");
    // Rounds up to whole milliseconds: a 50,000 ns slice becomes 1 rather than 0, which would make
    // the loop spin, while a time-out of 0 stays 0.
    const int millis = timeout == nullptr ? -1 : static_cast<int>((toNs(*timeout) + kMilli - 1) / kMilli);
    return older(ep, events, most, millis, mask);
}

// select's sets are its results too: each slice starts from the caller's sets.
int selectOnClock(int n, fd_set* r, fd_set* w, fd_set* e, std::int64_t deadline, const sigset_t* mask) {
    fd_set asked[3];
    fd_set* sets[3] = {r, w, e};
    for (int i = 0; i < 3; ++i) {
        if (sets[i] != nullptr) asked[i] = *sets[i];
    }
    return waitOnDescriptors(deadline, [&](std::int64_t limit) {
        for (int i = 0; i < 3; ++i) {
            if (sets[i] != nullptr) *sets[i] = asked[i];
        }
        timespec slice{};
        return realPselect(n, r, w, e, sliceOf(limit, slice), mask);
    });
}

}  // namespace

extern "C" {

int poll(pollfd* fds, nfds_t count, int timeout) {
    // Not active means no clock page, or a thread inside a USB call, where simulated time stands
    // still and a wait for it could not end.
    if (!active()) {
        static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
        return real(fds, count, timeout);
    }
    return waitOnDescriptors(deadlineAfterMillis(timeout), [&](std::int64_t limit) {
        timespec slice{};
        return realPpoll(fds, count, sliceOf(limit, slice), nullptr);
    });
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    if (!active()) return realPpoll(fds, count, timeout, mask);
    return waitOnDescriptors(deadlineAfter(timeout), [&](std::int64_t limit) {
        timespec slice{};
        // The mask goes into each real wait, so the kernel swaps it in for that slice only and
        // restores it in between.
        return realPpoll(fds, count, sliceOf(limit, slice), mask);
    });
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* timeout) {
    if (!active()) {
        static const auto real = next<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
        return real(n, r, w, e, timeout);
    }
    std::int64_t deadline = kNoDeadline;
    if (timeout != nullptr) deadline = simNow() + timeout->tv_sec * 1000000000LL + timeout->tv_usec * 1000LL;
    const int result = selectOnClock(n, r, w, e, deadline, nullptr);
    if (timeout != nullptr && result >= 0) {  // Linux tells what is left of the time-out
        // The clock may have passed the deadline, hence the floor at 0. With 2,300,500 ns left the
        // caller reads 0 s and 2300 us.
        const std::int64_t left = std::max<std::int64_t>(0, deadline - simNow());
        timeout->tv_sec = static_cast<time_t>(left / 1000000000LL);
        timeout->tv_usec = static_cast<suseconds_t>(left % 1000000000LL / 1000);
    }
    return result;
}

int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const timespec* timeout, const sigset_t* mask) {
    if (!active()) return realPselect(n, r, w, e, timeout, mask);
    // The time-out is const here, so unlike select nothing is written back to it.
    return selectOnClock(n, r, w, e, deadlineAfter(timeout), mask);
}

int epoll_wait(int ep, epoll_event* events, int most, int timeout) {
    if (!active()) {
        static const auto real = next<int (*)(int, epoll_event*, int, int)>("epoll_wait");
        return real(ep, events, most, timeout);
    }
    return waitOnDescriptors(deadlineAfterMillis(timeout), [&](std::int64_t limit) {
        timespec slice{};
        return realEpollWait(ep, events, most, sliceOf(limit, slice), nullptr);
    });
}

int epoll_pwait(int ep, epoll_event* events, int most, int timeout, const sigset_t* mask) {
    if (!active()) {
        static const auto real = next<int (*)(int, epoll_event*, int, int, const sigset_t*)>("epoll_pwait");
        return real(ep, events, most, timeout, mask);
    }
    return waitOnDescriptors(deadlineAfterMillis(timeout), [&](std::int64_t limit) {
        timespec slice{};
        return realEpollWait(ep, events, most, sliceOf(limit, slice), mask);
    });
}

int epoll_pwait2(int ep, epoll_event* events, int most, const timespec* timeout, const sigset_t* mask) {
    // Even the plain call goes through realEpollWait, which falls back to epoll_pwait where the C
    // library lacks epoll_pwait2.
    if (!active()) return realEpollWait(ep, events, most, timeout, mask);
    return waitOnDescriptors(deadlineAfter(timeout), [&](std::int64_t limit) {
        timespec slice{};
        return realEpollWait(ep, events, most, sliceOf(limit, slice), mask);
    });
}

}  // extern "C"
