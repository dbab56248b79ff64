// The obstacle-avoidance program, typed at through its standard input and
// watched through the command packets that reach the virtual dongle.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/demo-fixture.h"

using namespace testsupport;

namespace {

// Exercises the single-robot program from outside: lines typed at its standard input, text and
// exit status read back, and command packets taken from the virtual dongle. The simulated robot's
// reply supplies the proximity readings, the program turns them into wheel speeds, and the tests
// poll the packets until the expected pair arrives. Colours are checked by replaying the random
// draws and matching them against those sent. No packet may appear before an address has been
// accepted, which the prompt and end-of-input tests confirm through the packet count. The address
// 4711 is 0x1267, so its high and low bytes differ.
constexpr int kAddress = 4711;

class ObstacleAvoidance : public DemoTest {
  protected:
    // Starts the program with the robot answering `prox`, and types the address.
    void drive(const Proximity& prox = {}) {
        // Set before the start so that no exchange with the program finds the robot silent.
        robots().answerAlways(kAddress, proximityReply(prox));
        startDemo(OBSTACLE_AVOIDANCE);
        demo->type(std::to_string(kAddress) + "\n");
    }
};

// Readings with the left and right speeds expected in the packet, as signed 8-bit values. With {3,
// 3} and sensor 7 at 9, half of sensor 0 is 1; the left sum 4 divided by 5 is 0 and leaves 30, the
// right sum 10 gives 2 and leaves 28. With sensor 1 at -500 the quotient is -100, and 30 + 100 =
// 130 is kept as -126.
struct SpeedCase {
    const char* what;
    Proximity prox;
    int left, right;
};

// Sensor 0 counts half to both sides, sensor 1 slows the left wheel and sensor 7
// the right one; (sum / 5) is capped at 60 and has no floor, and only the low
// 8 bits of 30 - quotient are kept.
const SpeedCase kSpeedCases[] = {
    {"nothing seen", {}, 30, 30},
    {"sensor 1 at 300", {0, 300}, -30, 30},
    {"sensor 0 at 600 counts half to each side", {600}, -30, -30},
    {"half of sensor 0 at 1 is 0", {1}, 30, 30},
    {"sensor 7 at 150 stops the right wheel", {0, 0, 0, 0, 0, 0, 0, 150}, 30, 0},
    {"sensor 7 at 154 still stops it", {0, 0, 0, 0, 0, 0, 0, 154}, 30, 0},
    {"sensor 7 at 155 turns it back", {0, 0, 0, 0, 0, 0, 0, 155}, 30, -1},
    {"the quotient truncates", {0, 4, 0, 0, 0, 0, 0, 5}, 30, 29},
    {"half of sensor 0 rounds down", {3, 3, 0, 0, 0, 0, 0, 9}, 30, 28},
    {"sensors 2 to 6 are not used", {0, 0, 1000, 1000, 1000, 1000, 1000, 0}, 30, 30},
    {"the largest readings give -30", {32767, 32767, 0, 0, 0, 0, 0, 32767}, -30, -30},
    {"a negative sensor 0 is halved as unsigned", {-2}, -30, -30},
    {"an unsigned sum that wraps to the lowest signed value", {-2, 1}, -73, -30},
    {"the same on the other side", {-32768, 16383, 0, 0, 0, 0, 0, 16384}, -30, -73},
    {"a negative sum has no lower limit", {0, -500}, -126, 30},
    {"30 + 98 keeps its low 8 bits: -128", {0, -490}, -128, 30},
    {"negative quotients truncate toward zero", {0, -4, 0, 0, 0, 0, 0, -5}, 30, 31},
    {"the lowest reading", {0, -32768}, -73, 30},
};

// Between the cases, so that each case's speeds are fresh ones.
constexpr SpeedCase kBetween{"between cases", {0, 100, 0, 0, 0, 0, 0, 50}, 10, 20};

// Must use up random numbers exactly as the program does, or each later colour would be out of
// step. The first draw picks the kind, the following ones fill the components in the order red,
// green, blue.
Colour drawColour() {
    // Four kinds share 400 values, 100 each: 250, for example, selects green and blue.
    const unsigned kind = static_cast<unsigned>(std::rand()) % 400;
    Colour c;
    // The first three kinds take three numbers in all, the last takes four. The component a kind
    // skips keeps the value Colour starts with and must not cost a draw.
    if (kind < 100) {
        c.red = std::rand() % 100;
        c.green = std::rand() % 100;
    } else if (kind < 200) {
        c.red = std::rand() % 100;
        c.blue = std::rand() % 100;
    } else if (kind < 300) {
        c.green = std::rand() % 100;
        c.blue = std::rand() % 100;
    } else {
        c.red = std::rand() % 100;
        c.green = std::rand() % 100;
        c.blue = std::rand() % 100;
    }
    return c;
}

}  // namespace

TEST_F(ObstacleAvoidance, PromptsWithoutALineBreak) {
    startDemo(OBSTACLE_AVOIDANCE);
    EXPECT_EQ(demo->output(), kPrompt);
    EXPECT_EQ(demo->errors(), "");
    EXPECT_EQ(dongle().commandCount(), 0u) << "no link before an address is typed";
}

TEST_F(ObstacleAvoidance, TurnsProximityIntoWheelSpeeds) {
    drive();
    for (const SpeedCase& c : kSpeedCases) {
        // Each row is reached from kBetween, whose speeds 10 and 20 occur in no row, so a match
        // can only come from the new readings.
        for (const SpeedCase* step : {&kBetween, &c}) {
            // Replaces the reply while the program is running; the new speeds appear some packets
            // later, hence the wait.
            robots().answerAlways(kAddress, proximityReply(step->prox));
            ASSERT_TRUE(speedsSettleAt(kAddress, step->left, step->right)) << c.what;
        }
    }
    // Taken after the last row has settled, so the final packet is one sent with the address
    // registered.
    const auto packets = dongle().commandPackets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().bytes[0], 0x27);
    EXPECT_EQ(packets.back().bytes[14], kAddress >> 8) << "the address goes high byte first in slot 0";
    EXPECT_EQ(packets.back().bytes[15], kAddress & 0xFF);
    EXPECT_TRUE(demo->running());
}

TEST_F(ObstacleAvoidance, ColoursComeFromTheColourTableInDrawOrder) {
    drive();
    std::vector<Colour> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the whole list of colours again each time. Six colours can take long at 65000 passes
    // apiece, so the limit is a full minute.
    while (std::chrono::steady_clock::now() < end) {
        seen = coloursSent(kAddress);
        if (seen.size() >= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(seen.size(), 6u) << "the colour changes every 65000 passes";
    for (const Colour& c : seen) {
        EXPECT_LE(std::max({c.red, c.green, c.blue}), 99) << describe(c);
    }
    EXPECT_TRUE(drawnInOrder(seen, drawColour, 50)) << "a colour lasts 65000 passes, longer than a packet takes";
}

TEST_F(ObstacleAvoidance, AsksAgainUntilTheAddressIsValid) {
    // Sensor 1 at 300 gives 300/5 = 60 and so -30 on the left, a speed that shows the accepted
    // address is being driven by its own reply.
    robots().answerAlways(kAddress, proximityReply({0, 300}));
    startDemo(OBSTACLE_AVOIDANCE);
    const std::string again = std::string("The robot address is a decimal number from 0 to 65535.\n") +
                              std::string(kPrompt);
    std::string expected(kPrompt);
    // Covers text, a sign, trailing characters, a hexadecimal form, two numbers, the first value
    // past the range, and digit strings too long for a 64-bit integer. Each must be refused as a
    // whole line, with one explanation and one prompt.
    for (const char* line : {"robot\n", "70000\n", "-1\n", "12x\n", "0x10\n", "1 2\n", "65536\n",
                             "99999999999999999999999\n",
                             "1234567890123456789012345678901234567890123456789012345678901234567890\n"}) {
        demo->type(line);
        expected += again;
        // Waits for the answer before typing the next line, so a failure names the line that
        // caused it.
        ASSERT_TRUE(demo->outputContains(expected, std::chrono::seconds(20))) << line << " gave " << demo->output();
    }
    demo->type("\n");  // an empty line only asks again
    expected += kPrompt;
    ASSERT_TRUE(demo->outputContains(expected)) << demo->output();
    // The number is taken with blanks on both sides.
    demo->type(" 4711 \n");
    ASSERT_TRUE(speedsSettleAt(kAddress, -30, 30));
    EXPECT_EQ(demo->output(), expected) << "nothing more is written once the address is taken";
    EXPECT_EQ(demo->errors(), "");
    for (const auto& p : dongle().commandPackets()) {
        const int address = (p.bytes[14] << 8) | p.bytes[15];
        // The link starts just before the address is registered.
        ASSERT_TRUE(address == kAddress || address == 0) << "70000 would have driven robot 4464, got " << address;
    }
}

TEST_F(ObstacleAvoidance, TheHighestAddressAndALastLineWithoutLineBreak) {
    // 65535 is the highest address that fits the two address bytes, and the neighbour of the
    // refused 65536. With no readings both wheels run at 30.
    robots().answerAlways(65535, proximityReply({}));
    startDemo(OBSTACLE_AVOIDANCE);
    demo->type("65535");
    // No newline was typed, so it is the end of input that hands the number over.
    demo->endInput();
    EXPECT_TRUE(speedsSettleAt(65535, 30, 30));
    EXPECT_TRUE(demo->running());
}

TEST_F(ObstacleAvoidance, EndOfInputBeforeAnAddressEndsWithStatusOne) {
    // Covers no input at all, a word, a number out of range, and only empty lines. None supplies
    // an address, so the program must stop at the end of the input instead of asking for ever.
    for (const char* input : {"", "robot\n", "70000\n", "\n\n"}) {
        startDemo(OBSTACLE_AVOIDANCE);
        demo->type(input);
        demo->endInput();
        // Waiting for the exit status first means the error text is read once the program has
        // finished writing it.
        EXPECT_EQ(demo->exitStatus(), 1) << "input: " << input;
        const std::string errors = demo->errors();
        EXPECT_EQ(errors, "obstacle-avoidance: no robot address given before the end of the input\n") << input;
        // Drops the finished program so that the next input gets a fresh one.
        demo.reset();
    }
    EXPECT_EQ(dongle().commandCount(), 0u) << "the link never started";
}
