// Linux: a futex wait with an absolute time-out on the monotonic clock (which
// the steady clock reads), within the thread's timer slack; a wake changes the
// futex word. One system call each way, and no lock for the waker to take.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include "pacing-sleep.h"

namespace mirevo {
namespace {

std::atomic<std::uint32_t> wakePending{0};  // 1: a wake that no sleep has taken yet

timespec monotonic(std::chrono::steady_clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

std::uint32_t* futexWord() { return reinterpret_cast<std::uint32_t*>(&wakePending); }

}  // namespace

void pacingSleepUntil(std::chrono::steady_clock::time_point deadline) {
    const timespec until = monotonic(deadline);
    // Ends on a wake, at the deadline, or (a signal) waits again.
    while (wakePending.exchange(0, std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < deadline) {
        syscall(SYS_futex, futexWord(), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0, &until, nullptr,
                FUTEX_BITSET_MATCH_ANY);
    }
}

void wakePacingSleep() {
    wakePending.store(1, std::memory_order_release);
    syscall(SYS_futex, futexWord(), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace mirevo
