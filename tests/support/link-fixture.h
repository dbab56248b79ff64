// Tests of the running link: the whole library, the real libusb and the
// virtual dongle; the link is stopped after every test.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/captured-output.h"
#include "core/eventually.h"
#include "core/expected-messages.h"
#include "core/table-reset.h"
#include "dongle-fixture.h"
#include "mirevo-lib/library-context.h"
#include "mirevo.h"
#include "concurrency/shared-access.h"

namespace testsupport {

class LinkTest : public DongleTest {
  protected:
    void SetUp() override {
        DongleTest::SetUp();
        zeroLibraryState();
    }
    void TearDown() override { stopCommunication(); }

    static bool packetsReach(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        return eventually([&] { return dongle().commandCount() >= count; }, limit);
    }

    // Waits until the communication thread has made `count` more passes (with or without a dongle).
    static bool passesGoBy(int count) {
        double last = mirevo::load(mirevo::linkState().numOfPackets);
        int seen = 0;
        return eventually([&] {
            const double now = mirevo::load(mirevo::linkState().numOfPackets);
            if (now != last) ++seen;
            last = now;
            return seen >= count;
        });
    }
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
