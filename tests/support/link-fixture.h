// Tests of the running link: the whole library, the real libusb and the
// virtual dongle; the link is stopped after every test.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dongle-fixture.h"
#include "link-state.h"
#include "mirevo.h"
#include "shared-access.h"
#include "table-reset.h"

namespace testsupport {

class LinkTest : public DongleTest {
  protected:
    void SetUp() override {
        DongleTest::SetUp();
        zeroLibraryState();
    }
    void TearDown() override { stopCommunication(); }

    // Polls `done` every millisecond for up to `limit`; true once it held.
    static bool eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    static bool packetsReach(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        return eventually([&] { return dongle().commandCount() >= count; }, limit);
    }

    // Waits until the communication thread has made `count` more passes (with or without a dongle).
    static bool passesGoBy(int count) {
        double last = mirevo::load(mirevo::numOfPackets);
        int seen = 0;
        return eventually([&] {
            const double now = mirevo::load(mirevo::numOfPackets);
            if (now != last) ++seen;
            last = now;
            return seen >= count;
        });
    }
};

// Captures standard output and error from construction to end(); ends the
// capture also when a failed assertion leaves the test early. GoogleTest
// prints failures on standard output as they happen, so once the test has
// failed, the end of what was captured is printed again.
class CapturedOutput {
  public:
    CapturedOutput() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~CapturedOutput() { end(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    void end() {
        if (ended_) return;
        ended_ = true;
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        if (testing::Test::HasFailure()) {
            std::fputs(tail(out_).c_str(), stdout);
            std::fputs(tail(err_).c_str(), stderr);
        }
    }
    const std::string& out() { end(); return out_; }
    const std::string& err() { end(); return err_; }

  private:
    static std::string tail(const std::string& text) {
        constexpr std::size_t kShown = 6000;
        return text.size() > kShown ? text.substr(text.size() - kShown) : text;
    }
    bool ended_ = false;
    std::string out_;
    std::string err_;
};

using sim::slotAddress;

// A reply slot of `type` whose two-byte fields hold base, base+1, ...
inline sim::ReplySlot replyOfType(std::uint8_t type, int base = 0) {
    sim::ReplySlot slot{};
    slot[0] = type;
    for (int i = 0; i < 7; ++i) {
        slot[1 + 2 * i] = static_cast<std::uint8_t>((base + i) & 0xFF);
        slot[2 + 2 * i] = static_cast<std::uint8_t>(((base + i) >> 8) & 0xFF);
    }
    return slot;
}

}  // namespace testsupport
