// The shim's table of condition variables on the monotonic clock, filled
// nearly to its limit so that its probe sequences run long: every address
// is found while it is kept, and not once it is forgotten, through many
// removals from the middle of those sequences, from one thread and from many.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "clock/shim/cond-clocks.h"

namespace {

using namespace sim::clock::shim;

const pthread_cond_t* address(std::uintptr_t n) { return reinterpret_cast<const pthread_cond_t*>(n * 48); }

TEST(CondTable, KeepsExactlyTheMonotonicOnesThroughLongProbeSequences) {
    std::mt19937 random(7);
    std::set<std::uintptr_t> kept;
    constexpr std::uintptr_t kAddresses = 20000;
    for (int round = 0; round < 200000; ++round) {
        const std::uintptr_t n = 1 + random() % kAddresses;
        switch (random() % 3) {
            case 0:
                if (kept.size() < 11000) {
                    noteCondClock(address(n), CLOCK_MONOTONIC);
                    kept.insert(n);
                }
                break;
            case 1:
                noteCondClock(address(n), CLOCK_REALTIME);  // made again for the other clock
                kept.erase(n);
                break;
            default:
                forgetCond(address(n));
                kept.erase(n);
        }
        const std::uintptr_t probe = 1 + random() % kAddresses;
        ASSERT_EQ(condClock(address(probe)), kept.count(probe) ? CLOCK_MONOTONIC : CLOCK_REALTIME)
            << "address " << probe << " in round " << round;
    }
    for (std::uintptr_t n = 1; n <= kAddresses; ++n) {
        ASSERT_EQ(condClock(address(n)), kept.count(n) ? CLOCK_MONOTONIC : CLOCK_REALTIME) << "address " << n;
        forgetCond(address(n));
    }
}

TEST(CondTable, ThreadsKeepTheirOwnWhileOthersComeAndGo) {
    constexpr int kThreads = 8;
    constexpr std::uintptr_t kEach = 1000;
    std::vector<std::thread> threads;
    std::vector<int> mistakes(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mistakes] {
            const std::uintptr_t base = 100000 + static_cast<std::uintptr_t>(t) * kEach;
            for (int round = 0; round < 20; ++round) {
                for (std::uintptr_t n = 0; n < kEach; ++n) noteCondClock(address(base + n), CLOCK_MONOTONIC);
                for (std::uintptr_t n = 0; n < kEach; ++n) {
                    if (condClock(address(base + n)) != CLOCK_MONOTONIC) ++mistakes[t];
                }
                for (std::uintptr_t n = 0; n < kEach; n += 2) forgetCond(address(base + n));
                for (std::uintptr_t n = 0; n < kEach; ++n) {
                    if (condClock(address(base + n)) != (n % 2 ? CLOCK_MONOTONIC : CLOCK_REALTIME)) ++mistakes[t];
                }
                for (std::uintptr_t n = 1; n < kEach; n += 2) forgetCond(address(base + n));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mistakes[t], 0) << "thread " << t;
}

}  // namespace
