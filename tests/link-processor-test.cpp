// How much of a processor the communication thread takes while it paces the
// exchanges, on a machine whose sleeps now and then wake very late (as a busy
// one's do). The spin margin then grows to its longest, and the thread polls
// the clock for that long before every exchange: a longest margin of a tenth of
// the 4 ms interval would have the thread poll a quarter of its time. The
// bound is generous; link-bench measures the share exactly.
//
// The late wakes: the link thread's timed waits (the pacing sleep's condition
// variable) are wrapped at link time, and every 25th sleeps 3 ms more.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mirevo-lib/library-context.h"
#include "mirevo.h"
#include "support/core/eventually.h"
#include "support/core/scripted-transport.h"
#include "support/core/table-reset.h"

using namespace std::chrono;

namespace {

constexpr int kLateEvery = 25;  // 10 in a window of 250 sleeps: more than one in a hundred
constexpr auto kLateBy = milliseconds(3);

std::atomic<bool> wakeLate{false};
std::atomic<int> lateWakes{0};
std::atomic<int> linkSleeps{0};

double threadCpuSeconds(pthread_t thread) {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int __real_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                             const timespec* until);

extern "C" int __wrap_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                             const timespec* until) {
    const int result = __real_pthread_cond_clockwait(cond, mutex, clock, until);
    if (wakeLate.load() && pthread_equal(pthread_self(), mirevo::linkState().commThread) &&
        linkSleeps.fetch_add(1) % kLateEvery == kLateEvery - 1) {
        pthread_mutex_unlock(mutex);
        std::this_thread::sleep_for(kLateBy);
        pthread_mutex_lock(mutex);
        lateWakes.fetch_add(1);
    }
    return result;
}

namespace {

class LinkProcessor : public testsupport::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        scripted::reset();
        wakeLate.store(true);
    }
    void TearDown() override {
        stopCommunication();
        wakeLate.store(false);
    }

    static bool sendsReach(std::size_t count) {
        return testsupport::eventually([&] { return scripted::sentLengths().size() >= count; }, milliseconds(30000),
                                       milliseconds(1));
    }
};

}  // namespace

TEST_F(LinkProcessor, TheLinkThreadTakesLittleOfAProcessorAlsoWhereSleepsWakeLate) {
    const int32_t robots[] = {1};
    startCommunication(robots, 1);
    // Two windows of the margin's learning first: the margin now follows the late wakes.
    ASSERT_TRUE(sendsReach(500));
    const pthread_t thread = mirevo::linkState().commThread;
    const auto wallStart = steady_clock::now();
    const double cpuStart = threadCpuSeconds(thread);
    ASSERT_TRUE(sendsReach(1000));
    const double cpu = threadCpuSeconds(thread) - cpuStart;
    const double wall = duration<double>(steady_clock::now() - wallStart).count();
    ASSERT_GE(cpuStart, 0.0) << "no processor clock for the link thread";
    EXPECT_GE(lateWakes.load(), 20) << "the sleeps were to wake late now and then";
    // Polling 100 us of every 4 ms is 2.5 %; the exchange itself costs next to nothing here.
    EXPECT_LT(cpu / wall, 0.10) << "the link thread used " << 100 * cpu / wall << " % of a processor";
}
