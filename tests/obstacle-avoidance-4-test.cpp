// The four-robot obstacle-avoidance program, typed at through its standard
// input and watched through the command packets that reach the virtual dongle.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dongle/robot-wire.h"
#include "support/demo-fixture.h"

using namespace testsupport;

namespace {

// Runs the four-robot program as a child fed through its standard input, and judges it by its text
// output and by the command packets the virtual dongle collects. A test first sets the proximity
// reply of the simulated robot, then starts the program and types an address; from there the
// readings should come back as wheel speeds in the packets. Speeds and colours are polled until
// they appear or time runs out, since the program runs at its own pace. The address 0x1234 is 4660
// in decimal and has two different bytes, so swapped bytes would show.
constexpr int kAddress = 0x1234;

class ObstacleAvoidance4 : public DemoTest {
  protected:
    // The reply is in place before the program starts, so its first exchange already meets the
    // wanted readings. The newline completes the typed line.
    void drive(const Proximity& prox = {}) {
        robots().answerAlways(kAddress, proximityReply(prox));
        startDemo(OBSTACLE_AVOIDANCE_4);
        demo->type(std::to_string(kAddress) + "\n");
    }
};

// Readings and the signed 8-bit speeds they must give. Each side takes half of sensor 0 plus its
// own sensor, 1 for left and 7 for right. For {-2, 1} the unsigned half is 2147483647, adding 1
// wraps the sum to -2147483648, a tenth is -214748364, and the low 8 bits of 30 + 214748364 read
// as -22.
struct SpeedCase {
    const char* what;
    Proximity prox;
    int left, right;
};

// As in obstacle-avoidance, with the sums divided by 10.
const SpeedCase kSpeedCases[] = {
    {"nothing seen", {}, 30, 30},
    {"sensor 1 at 600", {0, 600}, -30, 30},
    {"sensor 0 at 1200 counts half to each side", {1200}, -30, -30},
    {"half of sensor 0 at 1 is 0", {1}, 30, 30},
    {"sensor 7 at 300 stops the right wheel", {0, 0, 0, 0, 0, 0, 0, 300}, 30, 0},
    {"sensor 7 at 309 still stops it", {0, 0, 0, 0, 0, 0, 0, 309}, 30, 0},
    {"sensor 7 at 310 turns it back", {0, 0, 0, 0, 0, 0, 0, 310}, 30, -1},
    {"the quotient truncates", {0, 9, 0, 0, 0, 0, 0, 10}, 30, 29},
    {"half of sensor 0 rounds down", {3, 8, 0, 0, 0, 0, 0, 19}, 30, 28},
    {"sensors 2 to 6 are not used", {0, 0, 1000, 1000, 1000, 1000, 1000, 0}, 30, 30},
    {"the largest readings give -30", {32767, 32767, 0, 0, 0, 0, 0, 32767}, -30, -30},
    {"a negative sensor 0 is halved as unsigned", {-2}, -30, -30},
    {"an unsigned sum that wraps to the lowest signed value", {-2, 1}, -22, -30},
    {"the same on the other side", {-32768, 16383, 0, 0, 0, 0, 0, 16384}, -30, -22},
    {"a negative sum has no lower limit", {0, -1000}, -126, 30},
    {"30 + 98 keeps its low 8 bits: -128", {0, -980}, -128, 30},
    {"negative quotients truncate toward zero", {0, -9, 0, 0, 0, 0, 0, -10}, 30, 31},
    {"the lowest reading", {0, -32768}, -22, 30},
};

// Gives 30 - 200/10 = 10 and 30 - 100/10 = 20, a pair that no row of the table expects.
constexpr SpeedCase kBetween{"between cases", {0, 200, 0, 0, 0, 0, 0, 100}, 10, 20};

// Repeats the program's draw with the test's own std::rand. Separate statements fix the order red,
// green, blue; drawing in another order would pair the numbers with the wrong colours.
Colour drawColour() {
    Colour c;
    c.red = std::rand() % 100;
    c.green = std::rand() % 100;
    c.blue = std::rand() % 100;
    return c;
}

}  // namespace

TEST_F(ObstacleAvoidance4, PromptsWithoutALineBreak) {
    startDemo(OBSTACLE_AVOIDANCE_4);
    EXPECT_EQ(demo->output(), kPrompt);
    EXPECT_EQ(demo->errors(), "");
    EXPECT_EQ(dongle().commandCount(), 0u) << "no link before an address is typed";
}

TEST_F(ObstacleAvoidance4, TurnsProximityIntoWheelSpeeds) {
    drive();
    for (const SpeedCase& c : kSpeedCases) {
        // Several rows expect the same speeds, such as 30 and 30. Going through kBetween first
        // means that speeds left from the previous row cannot satisfy the next.
        for (const SpeedCase* step : {&kBetween, &c}) {
            robots().answerAlways(kAddress, proximityReply(step->prox));
            ASSERT_TRUE(speedsSettleAt(kAddress, step->left, step->right)) << c.what;
        }
    }
    const auto packets = dongle().commandPackets();
    ASSERT_FALSE(packets.empty());
    const auto& last = packets.back().bytes;
    EXPECT_EQ(last[14], kAddress >> 8) << "robot id 0 holds the address, high byte first";
    EXPECT_EQ(last[15], kAddress & 0xFF);
    EXPECT_EQ(last[4], 0) << "first flag byte cleared";
    EXPECT_EQ(last[8], 0) << "second flag byte cleared";
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(sim::slotAddress(last, slot), 0) << "robot ids 1 to 3 keep address 0";
    }
    EXPECT_TRUE(demo->running());
}

TEST_F(ObstacleAvoidance4, SendsThreeFreshDrawsEveryHundredPasses) {
    drive();
    std::vector<Colour> seen;
    // A limit for a slow machine; the loop normally leaves as soon as 20 colours are in, and the
    // assertion after it tells the two endings apart.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        seen = coloursSent(kAddress);
        if (seen.size() >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(seen.size(), 20u);
    for (const Colour& c : seen) {
        EXPECT_LE(std::max({c.red, c.green, c.blue}), 99) << describe(c);
    }
    EXPECT_TRUE(drawnInOrder(seen, drawColour, 100000));
}

TEST_F(ObstacleAvoidance4, AsksAgainUntilTheAddressIsValid) {
    robots().answerAlways(kAddress, proximityReply({0, 600}));
    startDemo(OBSTACLE_AVOIDANCE_4);
    const std::string again = std::string("The robot address is a decimal number from 0 to 65535.\n") +
                              std::string(kPrompt);
    // Grows with each answer and is compared as a whole, so a missing, doubled or extra prompt
    // shows up at the line that caused it.
    std::string expected(kPrompt);
    for (const char* line : {"robot\n", "70000\n", "-1\n", "12x\n", "0x10\n", "1 2\n", "65536\n",
                             "99999999999999999999999\n",
                             "1234567890123456789012345678901234567890123456789012345678901234567890\n"}) {
        demo->type(line);
        expected += again;
        ASSERT_TRUE(demo->outputContains(expected, std::chrono::seconds(20))) << line << " gave " << demo->output();
    }
    // An empty line brings back the prompt alone, without the explanation.
    demo->type("\n");
    expected += kPrompt;
    ASSERT_TRUE(demo->outputContains(expected)) << demo->output();
    // Blanks around the number are accepted, while the blank inside "1 2" was refused above.
    demo->type(" 4660 \n");
    ASSERT_TRUE(speedsSettleAt(kAddress, -30, 30));
    EXPECT_EQ(demo->output(), expected);
    EXPECT_EQ(demo->errors(), "");
    for (const auto& p : dongle().commandPackets()) {
        // An out-of-range number cut to 16 bits would show here: 70000 would become 4464 and -1
        // would become 65535.
        const int address = (p.bytes[14] << 8) | p.bytes[15];
        ASSERT_TRUE(address == kAddress || address == 0) << "robot id 0 holds 0 until the address is set, got "
                                                         << address;
    }
}

TEST_F(ObstacleAvoidance4, TheLowestAddressAndALastLineWithoutLineBreak) {
    // Sensor 7 at 310 gives 30 - 31 = -1 on the right, so the expected speeds prove that the reply
    // of address 0 was used.
    robots().answerAlways(0, proximityReply({0, 0, 0, 0, 0, 0, 0, 310}));
    startDemo(OBSTACLE_AVOIDANCE_4);
    demo->type("0");
    // The end of input has to complete the unfinished line, and the program must go on driving
    // after it.
    demo->endInput();
    EXPECT_TRUE(speedsSettleAt(0, 30, -1));
    EXPECT_TRUE(demo->running());
}

TEST_F(ObstacleAvoidance4, EndOfInputBeforeAnAddressEndsWithStatusOne) {
    for (const char* input : {"", "robot\n", "70000\n", "\n\n"}) {
        startDemo(OBSTACLE_AVOIDANCE_4);
        demo->type(input);
        demo->endInput();
        EXPECT_EQ(demo->exitStatus(), 1) << "input: " << input;
        EXPECT_EQ(demo->errors(), "obstacle-avoidance-4: no robot address given before the end of the input\n")
            << input;
        // Ends this run before the next startDemo; the packet count after the loop covers all four
        // runs.
        demo.reset();
    }
    EXPECT_EQ(dongle().commandCount(), 0u) << "the link never started";
}
