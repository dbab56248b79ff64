#include "cond-clocks.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstddef>

namespace sim::clock::shim {
namespace {

// A set of addresses (the monotonic ones) in open addressing with linear
// probing, behind a spin lock held for a few dozen instructions at most: a
// lock of the C library could itself be a condition variable's, and memory
// from malloc could call back into the shim.
constexpr std::size_t kSlots = 1 << 14;
constexpr std::size_t kMostKept = kSlots / 4 * 3;  // probing stays short

std::uintptr_t slots[kSlots];  // 0: empty; under the lock, as is `kept`
std::size_t kept = 0;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

class Locked {
  public:
    Locked() {
        for (int spins = 0; busy.test_and_set(std::memory_order_acquire); ++spins) {
            if (spins > 64) sched_yield();  // its holder may be waiting for a processor
        }
    }
    ~Locked() { busy.clear(std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// A thread holding the lock at a fork does not exist in the child: the lock
// is taken around the fork, and let go on both sides.
void beforeFork() {
    while (busy.test_and_set(std::memory_order_acquire)) sched_yield();
}
void afterFork() { busy.clear(std::memory_order_release); }
__attribute__((constructor)) void guardForks() { pthread_atfork(beforeFork, afterFork, afterFork); }

std::size_t home(std::uintptr_t key) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ull) >> 50) & (kSlots - 1);
}
std::size_t next(std::size_t i) { return (i + 1) & (kSlots - 1); }

// The slot holding `key`, or the empty slot where it would go (under the lock).
std::size_t find(std::uintptr_t key) {
    std::size_t i = home(key);
    for (;;) {
        const std::uintptr_t held = slots[i];
        if (held == key || held == 0) return i;
        i = next(i);
    }
}

// The table is full: a program with this many live condition variables on the
// monotonic clock would have some of its waits on the wrong time.
[[noreturn]] void tooMany() {
    static const char message[] =
        "mirevo-sim: the program made more than 12288 condition variables on the monotonic clock; "
        "their time-outs cannot follow simulated time\n";
    [[maybe_unused]] const ssize_t written = write(2, message, sizeof message - 1);
    _exit(2);
}

void insert(std::uintptr_t key) {
    const Locked lock;
    const std::size_t i = find(key);
    if (slots[i] == key) return;
    if (kept >= kMostKept) tooMany();
    slots[i] = key;
    ++kept;
}

// Removal that leaves no gap in a probe sequence: later entries that would
// have gone in the freed slot move back into it.
void remove(std::uintptr_t key) {
    const Locked lock;
    std::size_t gap = find(key);
    if (slots[gap] != key) return;
    --kept;
    for (std::size_t i = next(gap);; i = next(i)) {
        const std::uintptr_t held = slots[i];
        if (held == 0) break;
        const std::size_t want = home(held);
        // `held` may move into the gap when the gap lies on its way from its home to i.
        const bool onItsWay = gap <= i ? (want <= gap || want > i) : (want <= gap && want > i);
        if (onItsWay) {
            slots[gap] = held;
            gap = i;
        }
    }
    slots[gap] = 0;
}

}  // namespace

void noteCondClock(const pthread_cond_t* cond, clockid_t clock) {
    const auto key = reinterpret_cast<std::uintptr_t>(cond);
    if (clock == CLOCK_MONOTONIC) insert(key);
    else remove(key);  // made again at the same address, for the real-time clock
}

void forgetCond(const pthread_cond_t* cond) { remove(reinterpret_cast<std::uintptr_t>(cond)); }

clockid_t condClock(const pthread_cond_t* cond) {
    const auto key = reinterpret_cast<std::uintptr_t>(cond);
    const Locked lock;
    return slots[find(key)] == key ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

}  // namespace sim::clock::shim
