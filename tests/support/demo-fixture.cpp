/*
 * Starts a demo program, types at it through its process object and judges it by the command
 * packets the dongle recorded. startDemo has to run first: it creates the process and takes the
 * two clock readings that drawnInOrder later tries as random seeds. speedsSettleAt and coloursSent
 * both read slot 0 of the recorded packets, one polling for new ones, the other going through the
 * whole record. TearDown checks the program's error output before it ends the process.
 */
#include "demo-fixture.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/eventually.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

struct SlotSpeeds {
    int address;
    std::uint8_t rightByte, leftByte;
};

// The address travels high byte first, unlike the two-byte fields of a reply: bytes 0x12, 0x67
// give 0x1267 = 4711.
SlotSpeeds slotZero(const sim::Packet& p) {
    return {(p[14] << 8) | p[15], p[5], p[6]};
}

// The three levels are set one call after the other while the link thread may
// encode the slot in between, so a packet can carry some channels of a new
// colour and the rest of the one before.
bool mixOf(const Colour& seen, const Colour& drawn, const Colour& before) {
    // Each channel is judged on its own: with (10, 0, 20) before and (5, 7, 9) drawn, a packet
    // showing (5, 0, 20) is accepted.
    return (seen.red == drawn.red || seen.red == before.red) &&
           (seen.green == drawn.green || seen.green == before.green) &&
           (seen.blue == drawn.blue || seen.blue == before.blue);
}

}  // namespace

sim::ReplySlot proximityReply(const Proximity& prox) {
    sim::SensorValues values;
    values.prox = prox;
    return sim::encodeReply(3, values);
}

// Bit 7 is set for zero and forward speeds: 5 becomes 0x85, -5 becomes 0x05 and 0 becomes 0x80.
std::uint8_t speedByte(int speed) {
    return speed >= 0 ? static_cast<std::uint8_t>(0x80 | speed) : static_cast<std::uint8_t>(-speed & 0x7F);
}

std::string describe(const Colour& c) {
    std::ostringstream s;
    s << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
    return s.str();
}

void DemoTest::TearDown() {
    if (demo) {
        // Read while the process object still exists, as the collected text goes away with it.
        const std::string errors = demo->errors();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        demo.reset();  // kills it
    }
    dongle().dropTransfers();
}

void DemoTest::startDemo(const std::string& path) {
    // Taken before the spawn, and its partner after the prompt, so a program that seeds from the
    // clock before it prompts does so within this inclusive range.
    startedAfter = std::time(nullptr);
    demo = std::make_unique<DemoProcess>(path);
    ASSERT_TRUE(demo->started()) << path;
    ASSERT_TRUE(demo->outputContains(kPrompt)) << "output so far: " << demo->output() << demo->errors();
    startedBefore = std::time(nullptr);
}

::testing::AssertionResult DemoTest::speedsSettleAt(int address, int left, int right) {
    // Packets recorded before the call are skipped, or speeds from an earlier command could
    // satisfy the wait at once.
    const std::size_t from = dongle().commandCount();
    // An address of -1 in the failure message means that no packet came after the call.
    SlotSpeeds last{-1, 0, 0};
    const bool settled = eventually(
        [&] {
            const auto packets = dongle().commandPackets();
            // Counted afresh on each poll over all packets since the call; one packet that differs
            // sets it back to 0, so two matches, a miss and three matches succeed on the sixth
            // packet.
            int run = 0;
            for (std::size_t k = from; k < packets.size(); ++k) {
                last = slotZero(packets[k].bytes);
                const bool match =
                    last.address == address && last.leftByte == speedByte(left) && last.rightByte == speedByte(right);
                run = match ? run + 1 : 0;
                if (run >= 3) return true;
            }
            return false;
        },
        std::chrono::seconds(20));
    if (settled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected left " << left << " right " << right << " for address "
                                         << address << "; the last packet had address " << last.address
                                         << ", left " << sim::decodeSpeedByte(last.leftByte) << ", right "
                                         << sim::decodeSpeedByte(last.rightByte);
}

std::vector<Colour> DemoTest::coloursSent(int address) {
    std::vector<Colour> colours;
    for (const auto& p : dongle().commandPackets()) {
        if (slotZero(p.bytes).address != address) continue;
        // Slot 0 starts at byte 1 with red, blue, green.
        const Colour c{p.bytes[1], p.bytes[3], p.bytes[2]};
        // Only neighbours are compared: red, red, blue, red gives red, blue, red.
        if (colours.empty() || !(colours.back() == c)) colours.push_back(c);
    }
    return colours;
}

::testing::AssertionResult DemoTest::drawnInOrder(const std::vector<Colour>& seen, const std::function<Colour()>& draw,
                                                  std::size_t maxGap) const {
    std::size_t first = 0;
    while (first < seen.size() && seen[first] == Colour{}) ++first;
    for (std::time_t seed = startedAfter; seed <= startedBefore; ++seed) {
        // Restarts rand() for this candidate, so draw has to take its numbers from rand() in the
        // program's own order.
        std::srand(static_cast<unsigned>(seed));
        std::size_t matched = first;
        Colour previous{}, current = draw();
        // gap counts the draws made since the last match; when it reaches maxGap this seed is
        // given up. A list that is empty or all dark has nothing left to match and succeeds with
        // the first seed.
        for (std::size_t gap = 0; gap < maxGap && matched < seen.size();) {
            if (mixOf(seen[matched], current, previous)) {
                ++matched;  // the next colour seen may be the same draw, this time whole
                gap = 0;
            } else {
                previous = current;
                current = draw();
                ++gap;
            }
        }
        if (matched == seen.size()) return ::testing::AssertionSuccess();
    }
    std::ostringstream list;
    for (const Colour& c : seen) list << describe(c) << " ";
    return ::testing::AssertionFailure() << "the colours " << list.str() << "are not the draws of any seed from "
                                         << startedAfter << " to " << startedBefore;
}

}  // namespace testsupport
