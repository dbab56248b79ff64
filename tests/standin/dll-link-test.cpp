// The link through the DLL's own imports: libpc-side-mirevo-library.dll running
// its communication thread against the stand-in libusb-1.0.dll and its scripted
// dongle. Only exported functions are called, as an application would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "radio/robot-wire.h"
#include "mirevo.h"
#include "scripted-dongle-control.h"
#include "support/core/captured-output.h"
#include "support/core/eventually.h"
#include "support/core/expected-messages.h"

using namespace std::chrono;
using testsupport::CapturedOutput;
namespace messages = testsupport::messages;

namespace {

struct Packet {
    int64_t arrivalUs;
    sim::Packet bytes;
};

std::vector<Packet> commandPackets() {
    std::vector<Packet> packets;
    Packet p{};
    for (size_t i = 0; scriptedDongleCommandPacket(i, p.bytes.data(), &p.arrivalUs) == 0; ++i) packets.push_back(p);
    return packets;
}

// Wine and its server make the link slower to start and to react than natively.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(5000)) {
    return testsupport::eventually(done, limit);
}

bool packetsReach(size_t count, milliseconds limit = milliseconds(5000)) {
    return eventually([&] { return scriptedDongleCommandCount() >= count; }, limit);
}

using sim::slotAddress;

// A reply slot of `type` whose two-byte fields hold base, base+1, ...
sim::ReplySlot replyOfType(uint8_t type, int base = 0) {
    sim::ReplySlot slot{};
    slot[0] = type;
    for (int i = 0; i < 7; ++i) {
        slot[1 + 2 * i] = static_cast<uint8_t>((base + i) & 0xFF);
        slot[2 + 2 * i] = static_cast<uint8_t>(((base + i) >> 8) & 0xFF);
    }
    return slot;
}

void answerAlways(uint16_t address, const sim::ReplySlot& slot) { scriptedDongleAnswerAlways(address, slot.data()); }

// Standard output (the DLL's too: both use the one C runtime) into a file that a
// test can read while the link writes to it; unbuffered, so each line lands at once.
class StdoutToFile {
  public:
    StdoutToFile() : path_(testing::TempDir() + "dll-link-stdout.txt") {
        std::fflush(stdout);
        saved_ = _dup(1);
        const int fd = _open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
        _dup2(fd, 1);
        _close(fd);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    ~StdoutToFile() { restore(); }
    // What has been written so far, line ends as "\n".
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        std::string out = all.str();
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        return out;
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
    }

  private:
    std::string path_;
    int saved_ = -1;
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DllLink : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptedDongleReset();
        resumeTransferData();
    }
    void TearDown() override {
        stopCommunication();
        EXPECT_EQ(scriptedDongleOpenHandles(), 0) << "the stop closes the dongle";
    }
};

}  // namespace

TEST_F(DllLink, FiveRobotsGoOutInTwoAlternatingGroupsMoreThan4msApart) {
    const int32_t robots[] = {0x101, 0x102, 0x103, 0x104, 0x105};
    startCommunication(robots, 5);
    ASSERT_TRUE(packetsReach(120));
    stopCommunication();
    const auto packets = commandPackets();
    // Exchanges may go out before the robots are registered (the thread starts
    // first); from the first registered one on, every packet is group 0 or 1.
    std::vector<int> groups;
    for (const auto& p : packets) {
        EXPECT_EQ(p.bytes[0], 0x27);
        const int first = slotAddress(p.bytes, 0);
        if (first == 0x101) {
            groups.push_back(0);
        } else if (first == 0x105) {
            groups.push_back(1);
            for (int k = 1; k < 4; ++k) EXPECT_EQ(slotAddress(p.bytes, k), 0) << "slot " << k;
        } else {
            EXPECT_TRUE(groups.empty()) << "packet " << groups.size() << " for unregistered robots";
        }
    }
    ASSERT_GE(groups.size(), 100u);
    for (size_t i = 1; i < groups.size(); ++i) ASSERT_NE(groups[i], groups[i - 1]) << "packet " << i;
    // Over the whole run no exchange comes early; and the typical interval is not
    // stretched to a coarse timer tick (Windows' default is 15.6 ms), which single
    // preemptions of a busy machine cannot fake.
    const double meanUs = static_cast<double>(packets.back().arrivalUs - packets.front().arrivalUs) /
                          static_cast<double>(packets.size() - 1);
    EXPECT_GE(meanUs, 3990.0);
    std::vector<double> intervals;
    for (size_t i = 1; i < packets.size(); ++i)
        intervals.push_back(static_cast<double>(packets[i].arrivalUs - packets[i - 1].arrivalUs));
    std::sort(intervals.begin(), intervals.end());
    EXPECT_LT(intervals[intervals.size() / 2], 8000.0);
}

TEST_F(DllLink, CommandsReachTheRobotAndItsReadingsComeBack) {
    answerAlways(0x222, replyOfType(3, 500));
    const int32_t robot[] = {0x222};
    startCommunication(robot, 1);
    setLeftSpeed(0x222, -20);
    setRightSpeed(0x222, 35);
    setRed(0x222, 7);
    int32_t prox[8] = {};
    ASSERT_TRUE(eventually([&] {
        getAllProximity(0x222, prox);
        return prox[7] == 506;
    }));
    EXPECT_EQ(prox[0], 500);
    EXPECT_EQ(prox[3], 503);
    const size_t seen = scriptedDongleCommandCount();
    ASSERT_TRUE(packetsReach(seen + 2));
    const auto last = sim::decodeCommandSlot(commandPackets().back().bytes, 0);
    EXPECT_EQ(last.address, 0x222);
    EXPECT_EQ(last.leftSpeed, -20);
    EXPECT_EQ(last.rightSpeed, 35);
    EXPECT_EQ(last.red, 7);
}

TEST_F(DllLink, AnAnsweringRobotAcknowledgesAMessageAndASilentOneTimesOut) {
    answerAlways(0x300, replyOfType(4));
    const int32_t robots[] = {0x300};
    startCommunication(robots, 1);
    const uint8_t flags[2] = {0x2A, 0x01};
    EXPECT_EQ(sendMessageToRobot(0x300, 150, 7, 200, flags, -5, 100, 0x81, 2000000), 0);
    EXPECT_EQ(messageIsSent(0x300), 1);
    const auto last = sim::decodeCommandSlot(commandPackets().back().bytes, 0);
    EXPECT_EQ(last.red, 150);
    EXPECT_EQ(last.blue, 200);
    EXPECT_EQ(last.firstFlags, 0x2A);
    EXPECT_EQ(last.leftSpeed, -5);
    EXPECT_EQ(last.smallLeds, 0x81);

    const auto start = steady_clock::now();
    EXPECT_EQ(sendMessageToRobot(0x301, 0, 0, 0, flags, 0, 0, 0, 50000), 1);
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

TEST_F(DllLink, FourRobotInterfaceOpensDrivesReadsAndClosesAgain) {
    const uint16_t addresses[4] = {0x10, 0x11, 0x12, 0x13};
    for (int i = 0; i < 4; ++i) answerAlways(addresses[i], replyOfType(3, 100 * (i + 1)));
    openRobotComm();
    for (int i = 0; i < 4; ++i) setRobotAddress(i, addresses[i]);
    uint8_t red[4] = {150, 1, 2, 3};
    setRed4(red);
    EXPECT_EQ(red[0], 100) << "levels are clamped in the caller's array too";
    const int8_t left[4] = {1, 2, 3, 4};
    setLeftSpeed4(left);
    int32_t prox[32];
    ASSERT_TRUE(eventually([&] {
        getAllProximity4(prox);
        return prox[0] == 100 && prox[8] == 200 && prox[16] == 300 && prox[24] == 400;
    }));
    const auto packet = commandPackets().back().bytes;
    for (int i = 0; i < 4; ++i) {
        const auto slot = sim::decodeCommandSlot(packet, i);
        EXPECT_EQ(slot.address, addresses[i]);
        EXPECT_EQ(slot.leftSpeed, i + 1);
        EXPECT_EQ(slot.red, red[i]);
    }
    EXPECT_EQ(scriptedDongleClaimCount(), 1);
    closeRobotComm();
    EXPECT_EQ(scriptedDongleOpenHandles(), 0);
    const size_t closed = scriptedDongleCommandCount();
    openRobotComm();
    ASSERT_TRUE(packetsReach(closed + 5));
    EXPECT_EQ(scriptedDongleClaimCount(), 2);
    closeRobotComm();
}

TEST_F(DllLink, WithoutADongleTheLinkReportsEachFailedExchangeAndRunsOn) {
    scriptedDongleSetPlugged(0);
    const std::string& failure = messages::kFailedExchange;
    StdoutToFile out;
    CapturedOutput errors(CapturedOutput::Streams::ErrorOnly);
    const int32_t robot[] = {0x400};
    startCommunication(robot, 1);
    EXPECT_EQ(errors.err(), messages::kNoDongleAtStart);
    EXPECT_TRUE(eventually([&] { return occurrences(out.text(), failure) >= 5; }));
    setLeftSpeed(0x400, 10);  // the table still works
    stopCommunication();
    out.restore();
    const std::string text = out.text();
    EXPECT_EQ(text.size(), occurrences(text, failure) * failure.size()) << text;
    EXPECT_EQ(scriptedDongleCommandCount(), 0u);
}

TEST_F(DllLink, AStopCutsAReadThatWaitsForItsReplyShort) {
    const int32_t robot[] = {0x600};
    startCommunication(robot, 1);
    ASSERT_TRUE(packetsReach(3));
    scriptedDongleHoldReplies(1);
    const size_t held = scriptedDongleCommandCount();
    // This exchange's read now waits up to 5 s. A hold that came between a
    // write and its read makes that read wait out its 5 s first.
    ASSERT_TRUE(packetsReach(held + 1, milliseconds(12000)));
    const auto start = steady_clock::now();
    stopCommunication();
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
    EXPECT_EQ(scriptedDongleOpenHandles(), 0);
}

TEST_F(DllLink, ADongleUnpluggedWhileRunningIsReopenedWhenItComesBack) {
    const int32_t robot[] = {0x700};
    startCommunication(robot, 1);
    ASSERT_TRUE(packetsReach(3));
    EXPECT_EQ(dongleIsConnected(), 1);
    CapturedOutput errors(CapturedOutput::Streams::ErrorOnly);
    scriptedDongleSetPlugged(0);
    ASSERT_TRUE(eventually([] { return dongleIsConnected() == 0; }));
    const size_t gone = scriptedDongleCommandCount();
    scriptedDongleSetPlugged(1);
    ASSERT_TRUE(eventually([] { return dongleIsConnected() == 1; }));
    EXPECT_TRUE(packetsReach(gone + 5));
    EXPECT_EQ(scriptedDongleClaimCount(), 2);
    stopCommunication();
    // The failed transfer is reported with libusb's "no device" (-4); whether the
    // reopen found the dongle missing first depends on when it came back.
    const std::string& err = errors.err();
    EXPECT_NE(err.find(" error -4\n"), std::string::npos) << err;
}
