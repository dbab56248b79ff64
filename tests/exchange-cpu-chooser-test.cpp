// The keeper's choice of the exchange's processor: it keeps to the one it
// starts on, and moves on to another once a thread that computes there keeps
// it waiting; alone on one processor it names none.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clock/exchange-cpu-chooser.h"
#include "support/core/eventually.h"

namespace {

using testsupport::eventually;

std::int64_t wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int allowedCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

bool keepsTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1 && CPU_ISSET(cpu, &set);
}

void keepTo(int cpu) { sim::clock::ExchangeCpu().follow(cpu); }

// A keeper that never sleeps: runnable all the time, it waits whenever another thread has its processor.
struct Looker {
    std::atomic<std::int32_t> named{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> keepsToNamed{false};
    std::atomic<int> looks{0};
    std::thread thread;
    explicit Looker(int onlyCpu = -1) {
        thread = std::thread([this, onlyCpu] {
            if (onlyCpu >= 0) keepTo(onlyCpu);
            sim::clock::ExchangeCpuChooser chooser(named);
            while (!stop.load()) {
                chooser.look(wallNs());
                keepsToNamed.store(keepsTo(named.load()));
                looks.fetch_add(1);
            }
        });
    }
    ~Looker() {
        stop.store(true);
        thread.join();
    }
};

TEST(ExchangeCpuChooser, KeepsToItsProcessorAndMovesOnWhenAnotherThreadComputesThere) {
    if (allowedCount() < 2) GTEST_SKIP() << "one processor only";
    Looker looker;
    ASSERT_TRUE(eventually([&] { return looker.named.load() >= 0 && looker.keepsToNamed.load(); }));
    const int first = looker.named.load();
    std::atomic<bool> stopHog{false};
    std::thread hog([&] {
        keepTo(first);
        while (!stopHog.load()) {
        }
    });
    const bool moved = eventually([&] { return looker.named.load() != first; }, std::chrono::milliseconds(10000));
    stopHog.store(true);
    hog.join();
    EXPECT_TRUE(moved) << "still on processor " << first;
    EXPECT_TRUE(eventually([&] { return looker.keepsToNamed.load(); })) << "named " << looker.named.load();
}

TEST(ExchangeCpuChooser, NamesNoneWhenTheThreadMayUseOneProcessorOnly) {
    Looker looker(sched_getcpu());
    ASSERT_TRUE(eventually([&] { return looker.looks.load() >= 2; }));
    EXPECT_EQ(looker.named.load(), -1);
}

}  // namespace
