// Pacing and statistics of the communication thread, measured exactly at a
// scripted transport that costs nothing.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "mirevo-lib/link-state.h"
#include "mirevo.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"
#include "support/core/captured-output.h"
#include "support/core/eventually.h"
#include "support/core/expected-messages.h"
#include "support/core/scripted-transport.h"
#include "support/core/short-statistics-interval.h"
#include "support/core/table-reset.h"

using namespace std::chrono;
using testsupport::CapturedOutput;
using testsupport::eventually;
namespace messages = testsupport::messages;

namespace {

class CommThread : public testsupport::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        scripted::reset();
        interval_.emplace();
    }
    void TearDown() override { stopCommunication(); }

    static std::vector<double> intervalsUs() {
        const auto times = scripted::sendTimes();
        std::vector<double> out;
        for (std::size_t i = 1; i < times.size(); ++i)
            out.push_back(duration<double, std::micro>(times[i] - times[i - 1]).count());
        return out;
    }

    static void runFor(milliseconds span) { std::this_thread::sleep_for(span); }

    // Waits until `count` packets were sent (or a generous limit passed).
    static bool sendsReach(std::size_t count, milliseconds limit = milliseconds(10000)) {
        return eventually([&] { return scripted::sendTimes().size() >= count; }, limit, milliseconds(2));
    }

  private:
    std::optional<testsupport::ShortStatisticsInterval> interval_;
};

}  // namespace

TEST_F(CommThread, ExchangesStartMoreThan4000MicrosecondsApart) {
    const int32_t one[] = {1};
    startCommunication(one, 1);
    ASSERT_TRUE(sendsReach(121));
    stopCommunication();
    auto intervals = intervalsUs();
    ASSERT_GE(intervals.size(), 120u);
    std::sort(intervals.begin(), intervals.end());
    // The link paces by its own clock readings; the encoding between a reading and the
    // send varies by microseconds (more in sanitizer builds), and a preemption there
    // shifts a send, so the sends themselves may come a little under 4000 us apart.
    EXPECT_GT(intervals.front(), 3500.0);
    EXPECT_GT(intervals[intervals.size() / 2], 4000.0);
    EXPECT_LT(intervals[intervals.size() / 2], 4300.0);
    EXPECT_EQ(scripted::openCount(), 1);
    EXPECT_EQ(scripted::closeCount(), 1);
}

TEST_F(CommThread, AnExchangeLongerThanTheIntervalIsFollowedAtOnce) {
    scripted::setReceiveDelay(milliseconds(10));
    const int32_t one[] = {1};
    startCommunication(one, 1);
    ASSERT_TRUE(sendsReach(21));
    stopCommunication();
    const auto sends = scripted::sendTimes();
    const auto receiveEnds = scripted::receiveEndTimes();
    ASSERT_GE(sends.size(), 21u);
    ASSERT_GE(receiveEnds.size(), sends.size() - 1);
    // The pause between the end of one exchange and the next send: a wait after
    // each slow exchange would make it 4000 us. The median, as a preemption may
    // stretch a single one.
    std::vector<double> gapsUs;
    for (std::size_t i = 0; i + 1 < sends.size(); ++i) {
        gapsUs.push_back(duration<double, std::micro>(sends[i + 1] - receiveEnds[i]).count());
        const double intervalUs = duration<double, std::micro>(sends[i + 1] - sends[i]).count();
        EXPECT_GE(intervalUs, 10000.0);
    }
    std::sort(gapsUs.begin(), gapsUs.end());
    EXPECT_LT(gapsUs[gapsUs.size() / 2], 1000.0) << "no extra wait after a slow exchange";
}

TEST_F(CommThread, StatisticsCountMissedRepliesPerPacketOfAllGroups) {
    // Robots 0..7 in two groups; nothing answers, so each robot misses one reply
    // in every second packet: about 50 %.
    std::vector<int32_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    startCommunication(eight.data(), 8);
    eventually([] { return getRFQuality(1) != 100.0; }, milliseconds(8000), milliseconds(5));
    for (int32_t address : eight) EXPECT_NEAR(getRFQuality(address), 50.0, 1.0) << address;
}

// This binary links with --wrap=pthread_create, so a test can make the
// library's thread creation fail.
namespace {
std::atomic<bool> refuseThreads{false};
}  // namespace

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                                     void* arg) {
    if (refuseThreads.load()) return EAGAIN;
    return __real_pthread_create(thread, attr, body, arg);
}

TEST_F(CommThread, WhenNoThreadCanBeCreatedTheRobotsAreRegisteredAllTheSame) {
    refuseThreads.store(true);
    CapturedOutput output;
    const int32_t two[] = {7, 8};
    startCommunication(two, 2);
    EXPECT_EQ(output.err(), messages::kThreadNotCreated);
    refuseThreads.store(false);
    EXPECT_EQ(getIdFromAddress(8), 1);
    EXPECT_EQ(scripted::openCount(), 1) << "the dongle stays open";
    runFor(milliseconds(30));
    EXPECT_TRUE(scripted::sentPackets().empty());
    setLeftSpeed(8, 3);
    EXPECT_EQ(mirevo::table().leftSpeed[1], 3);
    stopCommunication();
    EXPECT_EQ(scripted::closeCount(), 1);

    startCommunication(two, 2);  // a later start runs the link
    EXPECT_TRUE(eventually([] { return !scripted::sentPackets().empty(); }, milliseconds(5000)));
}

TEST_F(CommThread, AStartAfterAFailedOneRunsTheLinkWithoutAStopBetween) {
    struct Case { const char* name; void (*start)(); };
    const Case cases[] = {
        {"startCommunication", [] { const int32_t one[] = {7}; startCommunication(one, 1); }},
        {"openRobotComm", [] { openRobotComm(); }},
    };
    for (const Case& c : cases) {
        scripted::reset();
        refuseThreads.store(true);
        CapturedOutput output;
        c.start();
        EXPECT_EQ(output.err(), messages::kThreadNotCreated) << c.name;
        refuseThreads.store(false);

        c.start();
        EXPECT_TRUE(eventually([] { return scripted::sentPackets().size() >= 3; }, milliseconds(5000))) << c.name;
        EXPECT_EQ(scripted::openCount(), 1) << c.name << ": the dongle the failed start opened is used";
        EXPECT_EQ(scripted::sentPackets().back()[0], 0x27) << c.name;
        c.start();  // while the thread runs: no second thread, no second open
        EXPECT_EQ(scripted::openCount(), 1) << c.name;
        stopCommunication();
        EXPECT_EQ(scripted::closeCount(), 1) << c.name;
        const std::size_t stopped = scripted::sentPackets().size();
        runFor(milliseconds(20));
        EXPECT_EQ(scripted::sentPackets().size(), stopped) << c.name << ": a thread outlived the stop";
    }
}

TEST_F(CommThread, QualityStaysWithinItsRangeWhenMoreRobotsAreRegisteredLater) {
    // One robot first: the other three slots of group 0 are exchanged all the
    // same and miss every reply. Registered later, their first interval must
    // still count only its own misses.
    const std::vector<int32_t> four = {1, 2, 3, 4};
    startCommunication(four.data(), 1);
    const auto closed = [](int32_t address) {
        return eventually([&] { return getRFQuality(address) != 100.0; }, milliseconds(12000), milliseconds(5));
    };
    ASSERT_TRUE(closed(1)) << "no statistics interval ended";
    EXPECT_EQ(getRFQuality(1), 0.0);
    setRobotAddresses(four.data(), 4);
    ASSERT_TRUE(closed(4)) << "no statistics interval ended after the new registration";
    for (int32_t address : four) {
        const double quality = getRFQuality(address);
        EXPECT_GE(quality, 0.0) << address;
        EXPECT_LE(quality, 100.0) << address;
    }
    EXPECT_EQ(getRFQuality(4), 0.0) << "a robot that never answers";
    EXPECT_EQ(getRFQuality(5), -1.0);
}
