// Where the library's lines go, and what the link says about its failures:
// the whole library, the real libusb and the virtual dongle.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/link-fixture.h"

using namespace testsupport;
using std::chrono::milliseconds;

namespace {

// Starts and stops the link with the dongle unplugged, faulted or working, then checks which log
// lines came out, where they went and what getLinkError reports. A test passes a Recorder as the
// handler's context, so lines from the starting thread and from the communication thread land in
// one mutex-guarded list that the test body reads. CapturedOutput watches the standard streams at
// the same time, to show that a line goes either to the handler or to the streams. The dongle's
// state and the handler are set before a start whose opening lines matter, since the open logs
// during that call.
constexpr int32_t kRobot = 0x321;

struct Line {
    int32_t level;
    std::string text;
    std::thread::id thread;
};

// Records every line handed to it, with the thread that handed it.
class Recorder {
  public:
    // Static so that it fits the plain function pointer setLogHandler takes; the object travels as
    // the context pointer and must outlive its use as a handler.
    static void handle(int32_t level, const char* line, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->mutex_);
        // The text is copied into a std::string here, so a recorded line does not depend on the
        // caller's buffer after the handler returns.
        self->lines_.push_back({level, line, std::this_thread::get_id()});
    }
    // Returns a copy made under the lock, because the communication thread may still be appending
    // while the test looks at the result.
    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts exact matches over one snapshot, so lines that arrive during the loop are left for
    // the next call. The text must carry no newline, as the handler receives lines without one.
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const Line& line : lines()) n += line.text == text ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Turns a message as printed on a stream into the form a handler gets. It drops the last character
// unseen, so the argument must be non-empty and end in the newline.
std::string withoutNewline(std::string_view line) {
    std::string text(line);
    text.pop_back();
    return text;
}

class LogHandler : public LinkTest {
  protected:
    void TearDown() override {
        LinkTest::TearDown();
        setLogHandler(nullptr, nullptr);
    }
};

}  // namespace

TEST_F(LogHandler, EveryLineGoesToTheHandlerWithItsLevelOnTheThreadThatMetIt) {
    dongle().unplug();
    Recorder recorder;
    CapturedOutput output;
    setLogHandler(&Recorder::handle, &recorder);
    startCommunication(&kRobot, 1);
    // Waiting for five failed receives leaves several failed exchanges behind the two opening
    // lines, enough to check the alternation below.
    ASSERT_TRUE(eventually([&] { return recorder.count("receive error!") >= 5; }));
    stopCommunication();
    setLogHandler(nullptr, nullptr);
    EXPECT_EQ(output.out(), "") << "nothing printed while a handler is set";
    EXPECT_EQ(output.err(), "");

    const std::vector<Line> lines = recorder.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, MIREVO_LOG_WARNING);
    EXPECT_EQ(lines[0].text, withoutNewline(messages::kNoDongle));
    EXPECT_EQ(lines[1].level, MIREVO_LOG_INFO);
    EXPECT_EQ(lines[1].text, withoutNewline(messages::kNoDongleHint));
    EXPECT_EQ(lines[0].thread, std::this_thread::get_id()) << "the open runs on the starting thread";
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, MIREVO_LOG_ERROR) << lines[i].text;
        EXPECT_EQ(lines[i].text, i % 2 == 0 ? "send error!" : "receive error!");
        EXPECT_NE(lines[i].thread, std::this_thread::get_id()) << "failed exchanges are the communication thread's";
    }
}

TEST_F(LogHandler, ANullHandlerRestoresTheStreamsExactly) {
    Recorder recorder;
    setLogHandler(&Recorder::handle, &recorder);
    // The context is deliberately not null: the null handler alone must bring the streams back,
    // and the recorder must stay empty.
    setLogHandler(nullptr, &recorder);
    dongle().unplug();
    CapturedOutput output;
    startCommunication(&kRobot, 1);
    ASSERT_TRUE(passesGoBy(3));
    stopCommunication();
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(output.err(), messages::kNoDongleAtStart);
    const std::string failure = "send error!\nreceive error!\n";
    const std::string& out = output.out();
    ASSERT_GE(out.size(), 3 * failure.size());
    // A pair is 12 + 15 = 27 bytes, so three passes need at least 81. Stepping by whole pairs also
    // rejects a trailing half pair, because substr would then return less than the expected text.
    for (std::size_t at = 0; at < out.size(); at += failure.size())
        ASSERT_EQ(out.substr(at, failure.size()), failure) << "at byte " << at;
}

TEST_F(LogHandler, ReplacingTheHandlerWaitsForTheLineInHandAndTheOldOneIsNeverCalledAgain) {
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<int> callsAfterReplacement{0};
        std::atomic<bool> replaced{false};
    } slow;
    // Captures nothing, so it converts to a function pointer; its state comes through the context.
    // It holds the communication thread inside the call until release is set.
    auto handler = [](int32_t, const char*, void* context) {
        auto* s = static_cast<Slow*>(context);
        if (s->replaced.load()) s->callsAfterReplacement.fetch_add(1);
        s->inside.store(true);
        // The ten-second limit lets the communication thread go on even if the test leaves early
        // without setting release.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!s->release.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    };
    dongle().unplug();
    CapturedOutput output;
    setLogHandler(nullptr, nullptr);
    startCommunication(&kRobot, 1);  // the open's own lines go to the streams
    setLogHandler(handler, &slow);
    ASSERT_TRUE(eventually([&] { return slow.inside.load(); })) << "a failed exchange reached the handler";
    std::atomic<bool> returned{false};
    // Runs on its own thread because the call is expected to block, and it is the test thread that
    // has to release the handler.
    std::thread replacer([&] {
        setLogHandler(nullptr, nullptr);
        // Set only after setLogHandler has returned, so a handler call that sees it true began
        // after the replacement.
        slow.replaced.store(true);
        returned.store(true);
    });
    // Gives the replacer time to return wrongly. A replacer that is slow to start cannot make the
    // check below fail.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(returned.load()) << "the handler is still running a line";
    slow.release.store(true);
    replacer.join();
    // Further passes fail with the dongle still unplugged, giving the old handler a chance to be
    // called if it were still in place.
    ASSERT_TRUE(passesGoBy(3));
    stopCommunication();
    EXPECT_EQ(slow.callsAfterReplacement.load(), 0);
    EXPECT_NE(output.out().find("send error!\n"), std::string::npos) << "back on the stream after the replacement";
}

TEST_F(LogHandler, TheHintForAMissingDongleComesOncePerStartNotAtEveryLoss) {
    robots().answerAlways(kRobot, sim::ReplySlot{3});
    dongle().unplug();
    Recorder recorder;
    setLogHandler(&Recorder::handle, &recorder);
    startCommunication(&kRobot, 1);
    dongle().replug();
    // The link must be seen working before the next unplug, or there would be no loss to report.
    ASSERT_TRUE(eventually([] { return dongleIsConnected() == 1; }));
    dongle().unplug();
    // The first report came from the start, the second comes from this loss.
    ASSERT_TRUE(eventually([&] { return recorder.count(withoutNewline(messages::kNoDongle)) == 2; }))
        << "the loss is reported again";
    dongle().replug();
    ASSERT_TRUE(eventually([] { return dongleIsConnected() == 1; }));
    stopCommunication();
    EXPECT_EQ(recorder.count(withoutNewline(messages::kNoDongleHint)), 1u);

    dongle().unplug();
    startCommunication(&kRobot, 1);
    stopCommunication();
    EXPECT_EQ(recorder.count(withoutNewline(messages::kNoDongleHint)), 2u) << "a new start explains again";
}

TEST_F(LogHandler, TheLinkErrorNamesTheCauseAndClearsOnceTheLinkWorks) {
    // One row per cause: the fault and plug state set before the start, and the error that start
    // must lead to.
    struct Case { const char* name; sim::Fault fault; bool plugged; int32_t error; };
    const Case cases[] = {
        {"no dongle", sim::Fault::None, false, MIREVO_LINK_NO_DONGLE},
        {"open refused", sim::Fault::OpenRefused, true, MIREVO_LINK_NO_PERMISSION},
        {"interface held", sim::Fault::ClaimRefused, true, MIREVO_LINK_BUSY},
        {"writes stall", sim::Fault::StallWrite, true, MIREVO_LINK_TRANSFER_ERROR},
        {"working", sim::Fault::None, true, MIREVO_LINK_OK},
    };
    robots().answerAlways(kRobot, sim::ReplySlot{3});
    Recorder quiet;
    setLogHandler(&Recorder::handle, &quiet);
    for (const Case& c : cases) {
        dongle().reset();
        if (!c.plugged) dongle().unplug();
        // Set before the start, because a refused open or claim is met while the link is being
        // opened.
        dongle().setFault(c.fault);
        startCommunication(&kRobot, 1);
        EXPECT_TRUE(eventually([&] { return getLinkError() == c.error; })) << c.name << ": " << getLinkError();
        stopCommunication();
        EXPECT_EQ(getLinkError(), c.error) << c.name << ": a stop keeps it";
        // The stop left the error standing, so only the cause is removed here and the clearing has
        // to come from the next start.
        dongle().setFault(sim::Fault::None);
        if (!c.plugged) dongle().replug();
        startCommunication(&kRobot, 1);
        EXPECT_TRUE(eventually([] { return getLinkError() == MIREVO_LINK_OK; })) << c.name << " mended";
        stopCommunication();
    }
}
