// The wait between exchanges: its margin learned from how late the sleep wakes,
// and a stop that ends it at once. The figures are written out, not taken from
// the pacer's constants, so that a change of those fails here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mirevo-lib/pacing-sleep.h"
#include "mirevo-lib/slot-pacing.h"

using namespace std::chrono;
using mirevo::SpinMargin;

namespace {

// Feeds one window: `late` for most sleeps, `outlier` for the last `outliers`.
void feedWindow(SpinMargin& margin, microseconds late, microseconds outlier = {}, std::size_t outliers = 0) {
    for (std::size_t i = 0; i < SpinMargin::kWindow; ++i)
        margin.noteLateness(i + outliers >= SpinMargin::kWindow ? outlier : late);
}

std::atomic<bool> stopNow{false};
bool stopRequested() { return stopNow.load(); }
bool neverStop() { return false; }

}  // namespace

TEST(SpinMargin, FollowsTheSleepsLatenessWithinItsBounds) {
    struct Case {
        const char* name;
        microseconds late, outlier;
        std::size_t outliers;
        microseconds margin;
    };
    const Case cases[] = {
        {"punctual sleeps: no poll", microseconds(5), {}, 0, microseconds(0)},
        {"just within the 40 us budget", microseconds(40), {}, 0, microseconds(0)},
        {"late sleeps: poll what the budget does not cover", microseconds(70), {}, 0, microseconds(30)},
        {"very late sleeps: never more than the longest poll, 100 us", microseconds(3000), {}, 0, microseconds(100)},
        {"a little later than the longest poll covers", microseconds(141), {}, 0, microseconds(100)},
        {"one sleep in a hundred very late is left to the budget", microseconds(70), microseconds(3000), 2,
         microseconds(30)},
        {"more than that is covered", microseconds(70), microseconds(90), 5, microseconds(50)},
    };
    for (const Case& c : cases) {
        SpinMargin margin;
        feedWindow(margin, c.late, c.outlier, c.outliers);
        EXPECT_EQ(margin.current(), c.margin) << c.name;
    }
}

TEST(SpinMargin, StartsAsItWasAndChangesOnlyWithAFullWindow) {
    SpinMargin margin;
    EXPECT_EQ(margin.current(), microseconds(100));
    for (std::size_t i = 0; i + 1 < SpinMargin::kWindow; ++i) margin.noteLateness(microseconds(1));
    EXPECT_EQ(margin.current(), microseconds(100));
    margin.noteLateness(microseconds(1));
    EXPECT_EQ(margin.current(), microseconds(0));
    // The next window alone decides: a machine that became busy is learned again.
    feedWindow(margin, microseconds(100));
    EXPECT_EQ(margin.current(), microseconds(60));
}

TEST(SlotPacer, ReturnsTheFirstReadingPastTheInterval) {
    mirevo::SlotPacer pacer;
    for (int i = 0; i < 20; ++i) {
        const auto last = steady_clock::now();
        const auto next = pacer.waitForNextSlot(last, 4000, neverStop);
        EXPECT_GT(duration_cast<microseconds>(next - last).count(), 4000) << i;
        EXPECT_LE(next, steady_clock::now());
    }
}

TEST(SlotPacer, AStopEndsTheWaitAtOnce) {
    mirevo::SlotPacer pacer;
    const auto farAhead = steady_clock::now() + hours(1);  // a wait that would last an hour
    stopNow.store(true);
    EXPECT_LT(pacer.waitForNextSlot(farAhead, 4000, stopRequested), farAhead);

    // Asked for while the thread sleeps: the waker sets the request, then wakes the sleep.
    stopNow.store(false);
    const auto start = steady_clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(milliseconds(20));
        stopNow.store(true);
        mirevo::wakePacingSleep();
    });
    pacer.waitForNextSlot(farAhead, 4000, stopRequested);
    stopper.join();
    EXPECT_LT(steady_clock::now() - start, seconds(30));
}
