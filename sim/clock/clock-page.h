// The simulated clock that the launcher and the program under it share: one
// page of memory mapped by both. The launcher's clock keeper alone moves the
// time forward; the program's threads (through the preloaded shim) say in
// their slots whether they are running, waiting until a time, or inside a USB
// call, and the keeper moves the time on only while none of them needs it to
// stand still. Plain atomics, lock-free across processes; futex words wake.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim::clock {

inline constexpr std::uint32_t kPageMagic = 0x6d736b63;  // "mskc"
inline constexpr std::uint32_t kPageVersion = 5;
inline constexpr int kSlots = 128;
inline constexpr std::int64_t kNoDeadline = INT64_MAX;

// The environment variable that names the page's file for the program.
inline constexpr const char* kPageVariable = "MIREVO_SIM_CLOCK";

enum SlotState : std::uint32_t {
    kFree = 0,
    kRunning = 1,  // computing: holds the clock, up to a bound (see clock-keeper.h)
    kWaiting = 2,  // in a wait until `deadline` (or for ever): lets the clock move
    kInUsb = 3,    // inside a USB request: the exchange takes no simulated time
    kClaiming = 4, // being taken by a new thread
    kExiting = 5,  // the thread that ends its process: holds the clock while it computes
};

struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{kFree};
    std::atomic<std::uint32_t> wake{0};             // futex word: bumped when the keeper wakes the slot
    std::atomic<std::int64_t> deadline{kNoDeadline};  // simulated ns
    std::atomic<std::int64_t> since{0};             // wall ns (CLOCK_MONOTONIC) it last began to run
    std::atomic<std::int32_t> pid{0};
    std::atomic<std::int32_t> tid{0};
};

struct ClockPage {
    std::uint32_t magic = kPageMagic;
    std::uint32_t version = kPageVersion;
    // What the program's clocks read at simulated time 0, in ns.
    std::int64_t monotonicBase = 0, realtimeBase = 0, boottimeBase = 0;
    // Simulated ns that each call of a program thread into the library, and
    // each clock read or look at descriptors of its own, costs (shim/call-charge.h).
    std::int64_t callCost = 0;
    std::atomic<std::int64_t> now{0};         // simulated ns since the start
    std::atomic<std::uint32_t> changed{0};    // futex word: bumped when a slot starts to wait
    std::atomic<std::uint32_t> keeperAsleep{0};  // 1 while the keeper waits on `changed`
    std::atomic<std::int32_t> slotsUsed{0};      // slots at or past this index were never taken
    std::atomic<std::int64_t> threadEnded{0};    // wall ns (CLOCK_MONOTONIC) a thread of the program last ended
    std::atomic<std::int32_t> exchangeCpu{-1};   // the processor the exchange's threads keep to (exchange-cpu.h); -1: none
    Slot slots[kSlots];
};

static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace sim::clock
