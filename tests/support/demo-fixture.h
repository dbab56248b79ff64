// Tests of the demo programs: each test starts one demo as a child process
// that reaches the virtual dongle through its own libusb, types at it and
// reads the command packets it makes the library send.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected-messages.h"
#include "demo-process.h"
#include "dongle-fixture.h"

namespace testsupport {

using messages::kPrompt;

using Proximity = std::array<std::int16_t, 8>;

// A type-3 reply carrying these eight proximity values.
sim::ReplySlot proximityReply(const Proximity& prox);
// The byte a wheel speed (-128..127) travels as: bit 7 the sign, 0 to 6 the magnitude.
std::uint8_t speedByte(int speed);

struct Colour {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};
std::string describe(const Colour& c);

class DemoTest : public DongleTest {
  protected:
    void TearDown() override;

    // Starts the program and waits for its prompt; remembers the calendar
    // time around its start, which is what it seeds its random colours with.
    void startDemo(const std::string& path);

    // Waits until at least three consecutive command packets, all sent after
    // the call, carry `address` in slot 0 and these wheel speeds.
    ::testing::AssertionResult speedsSettleAt(int address, int left, int right);

    // The LED levels of slot 0 in the packets that carried `address`, with
    // consecutive repeats collapsed.
    static std::vector<Colour> coloursSent(int address);

    // Whether `seen` (after any leading all-dark colours) appears in order
    // within the colours that `draw` makes after srand(seed), for one seed
    // taken around the program's start, each colour at most `maxGap` draws
    // after the one before; `draw` calls rand() as the program does. A colour
    // caught while the program was setting it may keep channels of the one before.
    ::testing::AssertionResult drawnInOrder(const std::vector<Colour>& seen, const std::function<Colour()>& draw,
                                            std::size_t maxGap) const;

    std::unique_ptr<DemoProcess> demo;
    std::time_t startedAfter = 0, startedBefore = 0;
};

}  // namespace testsupport
