// The communication thread and link control, through libusb and the virtual dongle.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "mirevo-lib/link-state.h"
#include "dongle/open-refusal.h"
#include "mirevo-lib/packet-codec.h"
#include "concurrency/shared-access.h"
#include "support/core/short-statistics-interval.h"
#include "support/link-fixture.h"

using namespace testsupport;
using std::chrono::milliseconds;

namespace {

// The base must not be 0, because an unset slot carries address 0 and groupsOf tells the two apart
// by comparing with it.
constexpr int kBase = 0x100;  // robot id i has address kBase + i

std::vector<int32_t> addresses(int count) {
    std::vector<int32_t> list(count);
    for (int i = 0; i < count; ++i) list[i] = kBase + i;
    return list;
}

// Packet group of each packet, from the robot id in slot 0; -1 before registration.
std::vector<int> groupsOf(const std::vector<sim::RecordedPacket>& packets) {
    std::vector<int> groups;
    for (const auto& p : packets) {
        const int address = slotAddress(p.bytes, 0);
        // A packet carries four robots with consecutive ids, so slot 0 is enough to name the
        // group: address kBase + 8 gives group 2.
        groups.push_back(address >= kBase ? (address - kBase) / 4 : -1);
    }
    return groups;
}

// The groups from the first registered exchange on.
std::vector<int> registeredGroups(const std::vector<sim::RecordedPacket>& packets) {
    std::vector<int> groups = groupsOf(packets);
    // Only the leading -1 entries are dropped. One that turns up later stays in the list and
    // breaks the rotation check.
    groups.erase(groups.begin(), std::find_if(groups.begin(), groups.end(), [](int g) { return g >= 0; }));
    return groups;
}

// Mean spacing of the packets over the whole run.
double meanIntervalUs(const std::vector<sim::RecordedPacket>& packets) {
    // This also protects the line below, where an empty list has no front or back and a single
    // packet would divide by zero.
    if (packets.size() < 2) return 0.0;
    // The spacings add up to last minus first, so only the two end times matter: 5 packets over
    // 16000 us give 16000 / 4 = 4000 us.
    return static_cast<double>(packets.back().timeUs - packets.front().timeUs) /
           static_cast<double>(packets.size() - 1);
}

class Link : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // Two seconds: about 500 exchanges, so that the one exchange before the
        // registration costs the robots of group 0 less than a quarter point.
        interval_.emplace(2000000);
    }

  private:
    std::optional<ShortStatisticsInterval> interval_;
};

}  // namespace

TEST_F(Link, GroupRotationFollowsTheNumberOfRobots) {
    // The number of groups is the number of robots divided by four, rounded up: 5 robots need 2
    // packets.
    struct Case { int robots; int groups; };
    for (const Case c : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{100, 25}}) {
        // Each case starts from an empty dongle and table, so packets and addresses of the case
        // before cannot enter its rotation.
        dongle().reset();
        zeroLibraryState();
        const auto list = addresses(c.robots);
        startCommunication(list.data(), c.robots);
        // Two full rounds and twelve spare packets are waited for, because the first packets may
        // go out before the robots are registered. With 25 groups that is 62 packets, of which at
        // least 33 must be registered ones.
        ASSERT_TRUE(packetsReach(static_cast<std::size_t>(2 * c.groups + 12), milliseconds(5000)));
        stopCommunication();
        const auto packets = dongle().commandPackets();
        const auto groups = registeredGroups(packets);
        ASSERT_GE(groups.size(), static_cast<std::size_t>(c.groups + 8)) << c.robots;
        for (std::size_t i = 1; i < groups.size(); ++i) {
            // The last group is followed by group 0, as 24 by 0 with 100 robots. With a single
            // group every packet must be group 0.
            ASSERT_EQ(groups[i], (groups[i - 1] + 1) % c.groups) << c.robots << " robots, packet " << i;
        }
        // The last group's slots past the registered robots carry unregistered ids (address 0).
        for (const auto& p : packets) {
            // Only packets of the last group are looked at, since that one can be partly filled.
            // With 5 robots it starts at id 4, and slots 1 to 3 must carry address 0.
            if (slotAddress(p.bytes, 0) == kBase + 4 * (c.groups - 1)) {
                for (int k = 1; k < 4; ++k) {
                    EXPECT_EQ(slotAddress(p.bytes, k), 4 * (c.groups - 1) + k < c.robots ? kBase + 4 * (c.groups - 1) + k : 0);
                }
            }
            EXPECT_EQ(p.bytes[0], 0x27);
        }
    }
}

TEST_F(Link, DroppingFrom100RobotsTo1ReturnsToGroupZero) {
    const auto list = addresses(100);
    startCommunication(list.data(), 100);
    ASSERT_TRUE(packetsReach(40));
    // The count is read before the new registration, so a packet sent between the two calls counts
    // towards the two that are allowed below.
    const std::size_t atDrop = dongle().commandCount();
    setRobotAddresses(list.data(), 1);
    ASSERT_TRUE(packetsReach(atDrop + 20));
    stopCommunication();
    const auto groups = groupsOf(dongle().commandPackets());
    // The exchange under way and the group that was due may still go out, then only group 0.
    std::size_t firstZero = atDrop;
    while (firstZero < groups.size() && groups[firstZero] != 0) ++firstZero;
    // If group 0 never came, firstZero would be at the end of the list, at least 20 past atDrop,
    // and this check would fail although the loop below has nothing to look at.
    EXPECT_LE(firstZero - atDrop, 2u);
    for (std::size_t i = firstZero; i < groups.size(); ++i) ASSERT_EQ(groups[i], 0) << "packet " << i;
}

TEST_F(Link, ExchangesStartMoreThan4msApart) {
    const auto list = addresses(1);
    robots().answerAlways(kBase, replyOfType(3));
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(120));
    stopCommunication();
    const auto packets = dongle().commandPackets();
    // Seen at the dongle, each arrival is late by the emulated ioctl path's latency,
    // which varies by up to a few milliseconds on a busy machine; single intervals
    // say little, but over the whole run that error stays at the two ends. The
    // exact pacing of each exchange is tested with the scripted transport.
    EXPECT_GE(meanIntervalUs(packets), 3950.0);
    // The median of the 119 or more spacings is hardly moved by a few late arrivals, so it can
    // also be held to an upper limit, which shows that the link does not dawdle.
    std::vector<double> intervals;
    for (std::size_t i = 1; i < packets.size(); ++i)
        intervals.push_back(static_cast<double>(packets[i].timeUs - packets[i - 1].timeUs));
    std::sort(intervals.begin(), intervals.end());
    EXPECT_GE(intervals[intervals.size() / 2], 3900.0);
    EXPECT_LE(intervals[intervals.size() / 2], 5000.0);
}

TEST_F(Link, QualityIs100BeforeTheFirstIntervalAnd0ForASilentRobot) {
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    // No robot has been told to answer, so this 100 is the value held until an interval has been
    // counted, not a measured one.
    EXPECT_EQ(getRFQuality(kBase), 100.0);
    // A change away from 100 is the sign that the first interval has ended. The limit of 8 seconds
    // leaves ample room for the two-second interval.
    ASSERT_TRUE(eventually([] { return getRFQuality(kBase) != 100.0; }, milliseconds(8000)));
    EXPECT_EQ(getRFQuality(kBase), 0.0);
}

TEST_F(Link, OneSilentRobotAmongEightMissesAboutHalfOfAllPackets) {
    const auto list = addresses(8);
    for (int i = 0; i < 8; ++i) {
        if (i != 5) robots().answerAlways(static_cast<std::uint16_t>(kBase + i), replyOfType(3 + i % 5));
    }
    startCommunication(list.data(), 8);
    ASSERT_TRUE(eventually([] { return getRFQuality(kBase + 5) != 100.0; }, milliseconds(8000)));
    // Eight robots make two groups, so robot 5 is asked in every second packet only. Its misses
    // are set against all packets, hence about 50 and not 0.
    EXPECT_NEAR(getRFQuality(kBase + 5), 50.0, 3.0);
    // Ids 0 and 1 are from the first group, 4 and 7 from the second, so the silence of robot 5
    // must not cost its own group anything either.
    for (int i : {0, 1, 4, 7}) EXPECT_GE(getRFQuality(kBase + i), 99.0) << i;
}

TEST_F(Link, PauseStopsPacketsWithinOneExchangeAndResumeRestartsThem) {
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(10));
    stopTransferData();
    // The count is taken after the pause call has returned, so at most the exchange already under
    // way can still be added.
    const std::size_t atPause = dongle().commandCount();
    // At about 4 ms an exchange, 30 ms is enough for the last one to finish. The 100 ms after it
    // would hold some 25 exchanges if the pause did not work.
    std::this_thread::sleep_for(milliseconds(30));
    const std::size_t paused = dongle().commandCount();
    EXPECT_LE(paused - atPause, 1u);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(dongle().commandCount(), paused);
    resumeTransferData();
    EXPECT_TRUE(packetsReach(paused + 10));
}

TEST_F(Link, PausedBeforeTheStartTheLinkStartsPaused) {
    // The pause is kept apart from the running thread, so it can be set before there is one and
    // the start must not clear it.
    stopTransferData();
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(dongle().commandCount(), 0u);
    resumeTransferData();
    EXPECT_TRUE(packetsReach(5));
}

TEST_F(Link, StopEndsTheThreadAndAStartAfterItRunsAgain) {
    const int claimsBefore = dongle().claimCount();
    const auto list = addresses(2);
    startCommunication(list.data(), 2);
    startCommunication(list.data(), 1);  // while running: registers only
    ASSERT_TRUE(packetsReach(20));
    EXPECT_EQ(dongle().claimCount(), claimsBefore + 1) << "the second start opened the dongle again";
    stopCommunication();
    const std::size_t stopped = dongle().commandCount();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(dongle().commandCount(), stopped);
    // The second start named one robot only, so the address of id 1 is no longer found.
    EXPECT_EQ(getIdFromAddress(kBase + 1), -1) << "the table keeps the second start's registration";

    startCommunication(list.data(), 2);
    ASSERT_TRUE(packetsReach(stopped + 60));
    EXPECT_EQ(dongle().claimCount(), claimsBefore + 2);
    const auto packets = dongle().commandPackets();
    // Only the packets after the stop are measured. The idle time between the two runs would
    // otherwise stretch the mean and could hide crowded packets.
    const std::vector<sim::RecordedPacket> second(packets.begin() + static_cast<std::ptrdiff_t>(stopped), packets.end());
    EXPECT_GE(meanIntervalUs(second), 3900.0) << "two threads would crowd the packets";
    EXPECT_EQ(packets.back().bytes[0], 0x27);
}

TEST_F(Link, StopWhilePausedEndsTheThreadToo) {
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(3));
    stopTransferData();
    const auto start = std::chrono::steady_clock::now();
    // The waiting thread must notice the stop without being resumed first, or this call would
    // never return.
    stopCommunication();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
    // With the thread gone, resuming must not bring packets back. It also ends the pause, which
    // would otherwise hold for the next start.
    resumeTransferData();
    const std::size_t stopped = dongle().commandCount();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(dongle().commandCount(), stopped);
}

TEST_F(Link, WithoutADongleTheLinkRunsOnAndReportsEveryFailedExchange) {
    dongle().unplug();
    // Capturing begins before the start, because the message about the missing dongle is expected
    // from the start itself.
    CapturedOutput output;
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    std::this_thread::sleep_for(milliseconds(100));
    setLeftSpeed(kBase, 10);  // the table still works
    stopCommunication();
    const std::string& out = output.out();
    EXPECT_EQ(output.err(), messages::kNoDongleAtStart);
    std::size_t failures = 0;
    // The matches are counted and their total length is compared with the whole output below, so
    // any other text on standard output fails the test.
    for (std::size_t at = out.find(messages::kFailedExchange); at != std::string::npos;
         at = out.find(messages::kFailedExchange, at + 1))
        ++failures;
    // About 25 exchanges fit into 100 ms. Ten are asked for, so that a busy machine does not fail
    // the test.
    EXPECT_GE(failures, 10u) << out;
    EXPECT_EQ(out.size(), failures * messages::kFailedExchange.size());
    EXPECT_EQ(getFlagTX(kBase, 0), 0);
}

TEST_F(Link, StartsAndStopsFromTwoThreadsTakeTurns) {
    robots().answerAlways(kBase, replyOfType(3));
    const auto list = addresses(1);
    // Both threads work on the same link, so a stop or pause by one can fall at any point of the
    // other's start. The rounds check nothing themselves: a deadlock or crash would show here,
    // leftover threads in the run afterwards.
    auto churn = [&](bool fourRobots) {
        for (int i = 0; i < 40; ++i) {
            if (fourRobots) openRobotComm();
            else startCommunication(list.data(), 1);
            stopTransferData();
            resumeTransferData();
            if (fourRobots) closeRobotComm();
            else stopCommunication();
        }
    };
    std::thread other(churn, true);
    churn(false);
    // The other thread uses list by reference, so it must have ended before the test goes on, and
    // no start or stop of its own may disturb the counts below.
    other.join();

    // Afterwards one start gives one thread and one open dongle.
    const int claims = dongle().claimCount();
    dongle().reset();
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(30));
    stopCommunication();
    EXPECT_EQ(dongle().claimCount(), claims + 1);
    EXPECT_GE(meanIntervalUs(dongle().commandPackets()), 3900.0) << "two threads would crowd the packets";
}

// How long one call takes.
template <class F>
milliseconds timeOf(F&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    // The cast drops the fraction, so 99.9 ms counts as 99 and passes a limit of 100 ms.
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST_F(Link, AStopReturnsPromptlyWhenTheDongleStallsOrFallsSilent) {
    struct Case { const char* name; sim::Fault fault; };
    for (const Case c : {Case{"no reply", sim::Fault::NoReply}, Case{"read stalls", sim::Fault::StallRead},
                         Case{"write stalls", sim::Fault::StallWrite}}) {
        dongle().reset();
        robots().answerAlways(kBase, replyOfType(3));
        const auto list = addresses(1);
        CapturedOutput output;
        startCommunication(list.data(), 1);
        // The fault is set only once exchanges work, so the stop meets a running link and not one
        // that is still opening.
        ASSERT_TRUE(packetsReach(3)) << c.name;
        dongle().setFault(c.fault);
        // Two more packets are asked for, since one may already have been under way when the fault
        // was set. Reaching the second shows that the link got past a failed read.
        const std::size_t faulty = dongle().commandCount() + 2;
        // A stalled read fails at once and the link runs on; otherwise a read waits for its time-out.
        ASSERT_TRUE(c.fault == sim::Fault::StallRead ? packetsReach(faulty)
                                                     : eventually([] { return dongle().readWaiting(); }))
            << c.name;
        EXPECT_LT(timeOf([] { stopCommunication(); }), milliseconds(100)) << c.name;
        const std::string err = output.err();
        // Only a read that was waiting can be cut short. A stalled one has failed before the stop,
        // so no such message is expected there.
        if (c.fault != sim::Fault::StallRead) {
            EXPECT_NE(err.find(messages::bulkError("read", -10)), std::string::npos) << "the read cut short: " << err;
        }
        const std::size_t stopped = dongle().commandCount();
        // The fault is removed before the next start, so a link that fails to come back can only
        // be blamed on the stop.
        dongle().setFault(sim::Fault::None);
        // The link starts afresh after a stop that cut a transfer short.
        startCommunication(list.data(), 1);
        ASSERT_TRUE(packetsReach(stopped + 3)) << c.name;
        EXPECT_LT(timeOf([] { stopCommunication(); }), milliseconds(100)) << c.name << ", running";
    }
}

TEST_F(Link, AStopWhilePausedReturnsPromptly) {
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(3));
    stopTransferData();
    EXPECT_LT(timeOf([] { stopCommunication(); }), milliseconds(100));
    // A pause outlasts the stop, so it is lifted here and not left for whatever starts the link
    // next.
    resumeTransferData();
}

TEST_F(Link, AfterAnUnplugTheLinkReconnectsByItselfAndCarriesOn) {
    robots().answerAlways(kBase, replyOfType(3, 10));
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    ASSERT_TRUE(packetsReach(5));
    EXPECT_EQ(dongleIsConnected(), 1);
    CapturedOutput output;
    dongle().unplug();
    // The loss must have been noticed before passes are counted, or some of them could be from the
    // time when the dongle was still there.
    EXPECT_TRUE(eventually([] { return dongleIsConnected() == 0; }));
    ASSERT_TRUE(passesGoBy(3)) << "the link runs on without the dongle";
    // The answers change from base 10 to base 500 while the dongle is away, so a reading of 500
    // can only come from a reply after the reconnection.
    robots().answerAlways(kBase, replyOfType(3, 500));
    setLeftSpeed(kBase, 33);  // the table goes on working while the dongle is away
    const std::size_t away = dongle().commandCount();
    dongle().replug();
    ASSERT_TRUE(packetsReach(away + 5));
    EXPECT_EQ(dongleIsConnected(), 1);
    EXPECT_TRUE(eventually([] { return getProximity(kBase, 0) == 500; })) << "replies reach the same table";
    const auto packets = dongle().commandPackets();
    EXPECT_EQ(slotAddress(packets.back().bytes, 0), kBase);
    // Byte 0 is the marker, so slot 0 starts at 1 and its left speed is 5 bytes further. Forward
    // 33 goes out as 0x80 + 33 = 0xA1.
    EXPECT_EQ(packets.back().bytes[1 + 5], speed(33)) << "the left speed set while the dongle was away";
    stopCommunication();
    EXPECT_EQ(dongleIsConnected(), 0);
    const std::string out = output.out();
    const std::string err = output.err();
    EXPECT_NE(out.find("error!\n"), std::string::npos) << "failed exchanges are reported";
    const auto first = err.find(messages::kNoDongle);
    EXPECT_NE(first, std::string::npos) << err;
    // Several attempts may fail while the dongle is away, but a second search past the first match
    // must find nothing.
    EXPECT_EQ(err.find(messages::kNoDongle, first + 1), std::string::npos) << "reported once: " << err;
}

TEST_F(Link, AStartWithoutADongleBeginsExchangingOnceItIsPluggedIn) {
    dongle().unplug();
    CapturedOutput output;
    const auto list = addresses(1);
    startCommunication(list.data(), 1);
    // The start returns without a dongle and leaves the link trying, so plugging in is all that is
    // needed and no second start is made.
    EXPECT_EQ(dongleIsConnected(), 0);
    dongle().replug();
    ASSERT_TRUE(packetsReach(5));
    EXPECT_EQ(dongleIsConnected(), 1);
    EXPECT_EQ(slotAddress(dongle().commandPackets().back().bytes, 0), kBase);
    stopCommunication();
    // The whole error output is compared, so neither the retries nor the late connection may add a
    // line.
    EXPECT_EQ(output.err(), messages::kNoDongleAtStart);
}

TEST_F(Link, ADongleThatCannotBeUsedIsReportedOnceAndTakenOverWhenFreed) {
    // Each case brings its own counter of attempts, because a refused open never gets as far as a
    // claim and would not show among the claim attempts.
    struct Case { sim::Fault fault; std::string_view lines; int (*attempts)(); };
    const Case cases[] = {
        {sim::Fault::ClaimRefused, messages::kDongleBusy, [] { return dongle().claimAttempts(); }},
        {sim::Fault::OpenRefused, messages::kDongleNotPermitted, [] { return sim::refusedOpens(); }},
    };
    for (const Case& c : cases) {
        dongle().reset();
        dongle().setFault(c.fault);
        CapturedOutput output;
        const auto list = addresses(1);
        startCommunication(list.data(), 1);
        EXPECT_EQ(dongleIsConnected(), 0);
        // The count is read after the start, so a higher one means a further attempt. Without
        // waiting for it, the check for a single report would prove nothing.
        const int tried = c.attempts();
        // A retry, about a second later, that fails the same way.
        ASSERT_TRUE(eventually([&] { return c.attempts() > tried; }, milliseconds(5000)));
        EXPECT_EQ(dongleIsConnected(), 0);
        dongle().setFault(sim::Fault::None);
        // No call is made to bring the dongle back: the next retry must take it over by itself.
        ASSERT_TRUE(eventually([] { return dongleIsConnected() == 1; }));
        const std::size_t taken = dongle().commandCount();
        EXPECT_TRUE(packetsReach(taken + 5));
        stopCommunication();
        EXPECT_EQ(output.err(), c.lines) << "reported once, not at every attempt";
    }
}
