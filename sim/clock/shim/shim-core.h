// The program's side of the simulated clock: maps the launcher's clock page,
// gives each thread a slot in it, and waits on simulated time. Everything here
// is inactive (the real functions run) when the program was not started with
// a clock page.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <ctime>

#include "clock/clock-page.h"

namespace sim::clock::shim {

using ::sim::clock::kNoDeadline;

// The next definition of a function after this library's (the C library's,
// or a sanitizer's, or umockdev's preload).
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// The same for the condition-variable functions, whose plain name finds the
// C library's oldest, incompatible version on x86-64.
template <typename F>
F nextCurrent(const char* name) {
    if (void* f = dlvsym(RTLD_NEXT, name, "GLIBC_2.3.2")) return reinterpret_cast<F>(f);
    return next<F>(name);
}

// True when the program runs on the launcher's clock and this thread may wait
// on it (not inside a USB request, whose own waits are real ones).
bool active();
// True when the program runs on the launcher's clock at all.
bool clockPresent();

// The calling thread's own time, in simulated ns since the start: the
// clock's, plus what the thread owes for its calls (call-charge.h).
std::int64_t simNow();
std::int64_t wallNow();  // the real monotonic clock, ns

// The simulated time a clock of the program reads, or false for a clock that
// does not follow simulated time (CPU-time clocks). Also counts the reads of
// a thread that polls the clock without waiting (see noteClockRead).
bool readClock(clockid_t clock, std::int64_t& ns);
// Turns an absolute reading of `clock` into simulated ns.
std::int64_t toSim(clockid_t clock, std::int64_t clockNs);
// The base of `clock` at simulated time 0.
std::int64_t clockBase(clockid_t clock);

enum class WaitEnd { Reached, Interrupted, Woken, NoSlot };
// Waits until simulated time reaches `deadline` (kNoDeadline: until a signal).
WaitEnd sleepUntil(std::int64_t deadline);
// Waits on this thread's slot until `deadline`, or until another thread of
// the process calls wakeWaiters(tag) (a condition variable's signal): Woken.
// `release` runs once the wait is published, so that every wake after it ends
// the wait. NoSlot (and `release` not run) when the thread has no slot. A
// wake from outside the process (a process-shared condition variable) is not
// seen at once: the wait looks again every kOutsideWakeNs of wall time.
WaitEnd sleepUntilWoken(std::int64_t deadline, const void* tag, void (*release)(void*), void* context);
void wakeWaiters(const void* tag);
inline constexpr std::int64_t kOutsideWakeNs = 1'000'000;

// A wait that the caller performs itself (slices of a real wait, or a real
// wait without time-out): the thread lets the clock move while it lasts.
void beginWait(std::int64_t deadline);
// Between the slices of such a wait: waiting still, even if the keeper woke
// the slot for an earlier wait.
void keepWaiting(std::int64_t deadline);
void endWait();
// In such a wait: its time has come and the keeper has woken the thread for
// it (the keeper wakes threads that are due together one at a time).
bool waitOver(std::int64_t deadline);

// Waits, due at once, until the keeper wakes the thread: it runs when the
// threads running now wait, in the keeper's order.
void waitForTurn();

// A USB request: the clock stands still until it returns.
void beginUsb();
void endUsb();

// The page itself (null without one), and its futex words.
ClockPage* clockPage();
long futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected);
void futexWake(std::atomic<std::uint32_t>* word);

// Runs `check` on this thread with a clock of the process's own (the run's
// bases, time from 0), whose time moves only to what the thread waits for:
// what the check waits does not move the run's clock. False if the clock's
// thread cannot start.
bool onOwnClock(void (*check)(void* context), void* context);
// At start-up: the program's timed waits last their simulated length on each
// clock, or the process says why not in one line and exits 2 (start-check.cpp).
void checkTimedWaits();

// Thread slots.
int slotIndex();                  // the calling thread's slot; -1 if none
int claimSlot();                  // for a thread about to be created; -1 if none is free
void adoptSlot(int slot);         // the new thread takes the slot claimed for it
void releaseSlot(int slot);       // a slot claimed for a thread that was never created

inline std::int64_t toNs(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
inline timespec toTimespec(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// How long a slice of a real wait lasts when the shim cannot be woken out of
// it directly (waits on descriptors or condition variables with a time-out).
inline constexpr std::int64_t kSliceNs = 100'000;

}  // namespace sim::clock::shim
