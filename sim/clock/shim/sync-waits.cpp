// Condition-variable and semaphore waits whose time-outs are simulated time.
// A timed condition-variable wait waits on the thread's slot, which the
// keeper wakes when the clock moves and the process's own signals and
// broadcasts wake too; semaphore waits (and a thread without a slot) are made
// of short real waits. Waits without a time-out let the clock move while they
// last.
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>

#include "cond-clocks.h"
#include "shim-core.h"

using namespace sim::clock::shim;

namespace {

using CondClockwait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using SemClockwait = int (*)(sem_t*, clockid_t, const timespec*);

bool simulatedClock(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC; }

// A slice ends at an absolute time on the real monotonic clock, so the real call must be given
// CLOCK_MONOTONIC along with it, whatever clock the program named.
timespec sliceEnd() { return toTimespec(wallNow() + kSliceNs); }

void unlockMutex(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

int condWaitOnClock(pthread_cond_t* cond, pthread_mutex_t* mutex, std::int64_t deadline) {
    static const auto real = nextCurrent<CondClockwait>("pthread_cond_clockwait");
    if (simNow() >= deadline) return ETIMEDOUT;
    if (const WaitEnd end = sleepUntilWoken(deadline, cond, unlockMutex, mutex); end != WaitEnd::NoSlot) {
        pthread_mutex_lock(mutex);
        return end == WaitEnd::Woken ? 0 : ETIMEDOUT;
    }
    beginWait(deadline);
    int result = 0;
    for (;;) {
        const timespec slice = sliceEnd();
        result = real(cond, mutex, CLOCK_MONOTONIC, &slice);
        if (result != ETIMEDOUT) break;
        if (waitOver(deadline)) break;
        keepWaiting(deadline);
    }
    endWait();
    return result;
}

int semWaitOnClock(sem_t* sem, std::int64_t deadline) {
    static const auto real = next<SemClockwait>("sem_clockwait");
    if (sem_trywait(sem) == 0) return 0;
    if (simNow() >= deadline) {
        errno = ETIMEDOUT;
        return -1;
    }
    beginWait(deadline);
    int result = 0;
    for (;;) {
        const timespec slice = sliceEnd();
        result = real(sem, CLOCK_MONOTONIC, &slice);
        if (result == 0 || errno != ETIMEDOUT || waitOver(deadline)) break;
        keepWaiting(deadline);
    }
    endWait();
    return result;
}

}  // namespace

extern "C" {

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* abstime) {
    if (!active()) {
        static const auto real =
            nextCurrent<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)>("pthread_cond_timedwait");
        return real(cond, mutex, abstime);
    }
    return condWaitOnClock(cond, mutex, toSim(condClock(cond), toNs(*abstime)));
}

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const timespec* abstime) {
    if (!active() || !simulatedClock(clock)) {
        static const auto real = nextCurrent<CondClockwait>("pthread_cond_clockwait");
        return real(cond, mutex, clock, abstime);
    }
    return condWaitOnClock(cond, mutex, toSim(clock, toNs(*abstime)));
}

// A condition variable's clock is learnt when it is made; the address is
// forgotten when it is destroyed, so that another one made there is not misread.
int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attributes) {
    static const auto real = nextCurrent<int (*)(pthread_cond_t*, const pthread_condattr_t*)>("pthread_cond_init");
    const int result = real(cond, attributes);
    if (result == 0 && clockPresent()) {
        clockid_t clock = CLOCK_REALTIME;
        if (attributes != nullptr && pthread_condattr_getclock(attributes, &clock) != 0) clock = CLOCK_REALTIME;
        noteCondClock(cond, clock);
    }
    return result;
}

int pthread_cond_destroy(pthread_cond_t* cond) {
    static const auto real = nextCurrent<int (*)(pthread_cond_t*)>("pthread_cond_destroy");
    if (!clockPresent()) return real(cond);
    const clockid_t clock = condClock(cond);
    forgetCond(cond);  // first: once destroyed, its memory may hold a new one at once
    const int result = real(cond);
    if (result != 0) noteCondClock(cond, clock);  // still in use
    return result;
}

// The process's own waits on the slots hear of a signal here.
int pthread_cond_signal(pthread_cond_t* cond) {
    static const auto real = nextCurrent<int (*)(pthread_cond_t*)>("pthread_cond_signal");
    const int result = real(cond);
    wakeWaiters(cond);
    return result;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
    static const auto real = nextCurrent<int (*)(pthread_cond_t*)>("pthread_cond_broadcast");
    const int result = real(cond);
    wakeWaiters(cond);
    return result;
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    static const auto real = nextCurrent<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    if (!active()) return real(cond, mutex);
    // No slices are needed: without a deadline, the movement of the clock never has to end this
    // wait.
    beginWait(kNoDeadline);
    const int result = real(cond, mutex);
    endWait();
    return result;
}

int sem_timedwait(sem_t* sem, const timespec* abstime) {
    if (!active()) {
        static const auto real = next<int (*)(sem_t*, const timespec*)>("sem_timedwait");
        return real(sem, abstime);
    }
    // sem_timedwait measures its time-out on the real-time clock by definition.
    return semWaitOnClock(sem, toSim(CLOCK_REALTIME, toNs(*abstime)));
}

int sem_clockwait(sem_t* sem, clockid_t clock, const timespec* abstime) {
    if (!active() || !simulatedClock(clock)) {
        static const auto real = next<SemClockwait>("sem_clockwait");
        return real(sem, clock, abstime);
    }
    return semWaitOnClock(sem, toSim(clock, toNs(*abstime)));
}

}  // extern "C"
