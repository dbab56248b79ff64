// The communication thread's sleep: never wakes before its deadline, on any
// thread, and does not wait for a deadline that has passed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mirevo-lib/pacing-sleep.h"

using namespace std::chrono;
using Clock = steady_clock;

TEST(PacingSleep, NeverWakesBeforeTheDeadline) {
    for (const auto span : {microseconds(0), microseconds(1), microseconds(50), microseconds(700),
                            microseconds(3900), microseconds(20000)}) {
        const auto deadline = Clock::now() + span;
        mirevo::pacingSleepUntil(deadline);
        EXPECT_GE(Clock::now(), deadline) << span.count() << " us";
    }
}

TEST(PacingSleep, APassedDeadlineReturnsAtOnce) {
    const auto start = Clock::now();
    mirevo::pacingSleepUntil(start - seconds(10));
    mirevo::pacingSleepUntil(start - nanoseconds(1));
    EXPECT_LT(Clock::now() - start, milliseconds(500));
}

// Each communication thread gets its own timer, and it goes with the thread.
TEST(PacingSleep, WorksOnEveryNewThread) {
    for (int run = 0; run < 3; ++run) {
        bool early = true;
        std::thread thread([&] {
            const auto deadline = Clock::now() + microseconds(1500);
            mirevo::pacingSleepUntil(deadline);
            mirevo::pacingSleepUntil(deadline + microseconds(300));
            early = Clock::now() < deadline + microseconds(300);
        });
        thread.join();
        EXPECT_FALSE(early) << "run " << run;
    }
}

// A stop must not wait for the sleep's end: a wake ends the sleep under way or,
// sent while none is, the next one, whichever comes first.
TEST(PacingSleep, AWakeEndsTheSleep) {
    for (const bool wakeFirst : {false, true}) {
        const auto start = Clock::now();
        std::thread sleeper([&] {
            if (!wakeFirst) std::this_thread::sleep_for(milliseconds(20));  // most often the sleep is under way
            mirevo::wakePacingSleep();
        });
        if (wakeFirst) sleeper.join();
        mirevo::pacingSleepUntil(start + seconds(60));
        if (!wakeFirst) sleeper.join();
        EXPECT_LT(Clock::now() - start, seconds(30)) << (wakeFirst ? "wake before the sleep" : "wake during it");
    }
}

TEST(PacingSleep, EachWakeEndsOneSleep) {
    mirevo::wakePacingSleep();
    mirevo::wakePacingSleep();
    const auto start = Clock::now();
    mirevo::pacingSleepUntil(start + seconds(60));
    ASSERT_LT(Clock::now() - start, seconds(30));
    const auto deadline = Clock::now() + milliseconds(3);
    mirevo::pacingSleepUntil(deadline);
    EXPECT_GE(Clock::now(), deadline) << "the second wake came before any sleep took the first";
}
