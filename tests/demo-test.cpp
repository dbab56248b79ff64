// Both obstacle-avoidance programs, typed at through their standard input and
// watched through the command packets that reach the virtual dongle. They share
// their dialogue and their rule; each demo's table says where they differ.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "radio/robot-wire.h"
#include "support/core/eventually.h"
#include "support/demo-fixture.h"

using namespace testsupport;

namespace {

struct SpeedCase {
    const char* what;
    Proximity prox;
    int left, right;
};

// obstacle-avoidance: sensor 0 counts half to both sides, sensor 1 slows the
// left wheel and sensor 7 the right one; (sum / 5) is capped at 60 and has no
// floor, and only the low 8 bits of 30 - quotient are kept.
const std::vector<SpeedCase> kSpeedCases = {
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

// obstacle-avoidance-4: as obstacle-avoidance, with the sums divided by 10.
const std::vector<SpeedCase> kSpeedCases4 = {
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

// obstacle-avoidance picks one of four colour kinds, then draws its channels.
Colour drawColour() {
    const unsigned kind = static_cast<unsigned>(std::rand()) % 400;
    Colour c;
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

// obstacle-avoidance-4 draws all three channels every hundred passes.
Colour drawColour4() {
    Colour c;
    c.red = std::rand() % 100;
    c.green = std::rand() % 100;
    c.blue = std::rand() % 100;
    return c;
}

// An address at one end of the range, typed as the input's last line without a line break.
struct EdgeAddress {
    const char* typed;
    int address;
    Proximity prox;
    int left, right;
};

struct Demo {
    const char* testName;
    const char* program;
    const char* name;  // as it names itself in its error lines
    int address;       // the robot the tests drive
    const std::vector<SpeedCase>* speedCases;
    SpeedCase between;  // between the cases, so that each case's speeds are fresh ones
    Proximity turnLeft;  // a reading that gives speeds -30, 30
    const char* addressTyped;
    const char* addressZeroNote;  // why packets before the registration carry address 0
    Colour (*draw)();
    std::size_t colours;      // colour changes to see
    std::size_t maxDrawGap;   // draws from one colour sent to the next
    const char* colourNote;
    EdgeAddress edge;
};

const Demo kDemos[] = {
    {"CurrentInterface", OBSTACLE_AVOIDANCE, "obstacle-avoidance", 4711, &kSpeedCases,
     {"between cases", {0, 100, 0, 0, 0, 0, 0, 50}, 10, 20}, {0, 300}, " 4711 \n",
     "the link starts just before the address is registered; 70000 would have driven robot 4464", drawColour, 6, 50,
     "the colour changes every 65000 passes; a colour lasts longer than a packet takes",
     {"65535", 65535, {}, 30, 30}},
    {"FourRobotInterface", OBSTACLE_AVOIDANCE_4, "obstacle-avoidance-4", 0x1234, &kSpeedCases4,
     {"between cases", {0, 200, 0, 0, 0, 0, 0, 100}, 10, 20}, {0, 600}, " 4660 \n",
     "robot id 0 holds 0 until the address is set", drawColour4, 20, 100000,
     "three fresh draws every hundred passes", {"0", 0, {0, 0, 0, 0, 0, 0, 0, 310}, 30, -1}},
};

// Names the demo in the test list, not its bytes.
void PrintTo(const Demo& demo, std::ostream* out) { *out << demo.name; }

class ObstacleAvoidance : public DemoTest, public ::testing::WithParamInterface<Demo> {
  protected:
    // Starts the program with the robot answering `prox`, and types the address.
    void drive(const Proximity& prox = {}) {
        robots().answerAlways(GetParam().address, proximityReply(prox));
        startDemo(GetParam().program);
        demo->type(std::to_string(GetParam().address) + "\n");
    }
};

}  // namespace

TEST_P(ObstacleAvoidance, PromptsWithoutALineBreak) {
    startDemo(GetParam().program);
    EXPECT_EQ(demo->output(), kPrompt);
    EXPECT_EQ(demo->errors(), "");
    EXPECT_EQ(dongle().commandCount(), 0u) << "no link before an address is typed";
}

TEST_P(ObstacleAvoidance, TurnsProximityIntoWheelSpeeds) {
    const Demo& d = GetParam();
    drive();
    for (const SpeedCase& c : *d.speedCases) {
        for (const SpeedCase* step : {&d.between, &c}) {
            robots().answerAlways(d.address, proximityReply(step->prox));
            ASSERT_TRUE(speedsSettleAt(d.address, step->left, step->right)) << c.what;
        }
    }
    const auto packets = dongle().commandPackets();
    ASSERT_FALSE(packets.empty());
    const auto& last = packets.back().bytes;
    EXPECT_EQ(last[0], 0x27);
    EXPECT_EQ(last[14], d.address >> 8) << "robot id 0 holds the address, high byte first in slot 0";
    EXPECT_EQ(last[15], d.address & 0xFF);
    EXPECT_EQ(last[4], 0) << "first flag byte cleared";
    EXPECT_EQ(last[8], 0) << "second flag byte cleared";
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(sim::slotAddress(last, slot), 0) << "robot ids 1 to 3 keep address 0";
    }
    EXPECT_TRUE(demo->running());
}

TEST_P(ObstacleAvoidance, ColoursFollowTheProgramsDrawsInOrder) {
    const Demo& d = GetParam();
    drive();
    std::vector<Colour> seen;
    eventually(
        [&] {
            seen = coloursSent(d.address);
            return seen.size() >= d.colours;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(5));
    ASSERT_GE(seen.size(), d.colours) << d.colourNote;
    for (const Colour& c : seen) {
        EXPECT_LE(std::max({c.red, c.green, c.blue}), 99) << describe(c);
    }
    EXPECT_TRUE(drawnInOrder(seen, d.draw, d.maxDrawGap)) << d.colourNote;
}

TEST_P(ObstacleAvoidance, AsksAgainUntilTheAddressIsValid) {
    const Demo& d = GetParam();
    robots().answerAlways(d.address, proximityReply(d.turnLeft));
    startDemo(d.program);
    const std::string again = std::string(messages::kNotAnAddress) + std::string(kPrompt);
    std::string expected(kPrompt);
    for (const char* line : {"robot\n", "70000\n", "-1\n", "12x\n", "0x10\n", "1 2\n", "65536\n",
                             "99999999999999999999999\n",
                             "1234567890123456789012345678901234567890123456789012345678901234567890\n"}) {
        demo->type(line);
        expected += again;
        ASSERT_TRUE(demo->outputContains(expected, std::chrono::seconds(20))) << line << " gave " << demo->output();
    }
    demo->type("\n");  // an empty line only asks again
    expected += kPrompt;
    ASSERT_TRUE(demo->outputContains(expected)) << demo->output();
    demo->type(d.addressTyped);
    ASSERT_TRUE(speedsSettleAt(d.address, -30, 30));
    EXPECT_EQ(demo->output(), expected) << "nothing more is written once the address is taken";
    EXPECT_EQ(demo->errors(), "");
    for (const auto& p : dongle().commandPackets()) {
        const int address = (p.bytes[14] << 8) | p.bytes[15];
        ASSERT_TRUE(address == d.address || address == 0) << d.addressZeroNote << ", got " << address;
    }
}

TEST_P(ObstacleAvoidance, AnEdgeAddressOnALastLineWithoutLineBreak) {
    const EdgeAddress& e = GetParam().edge;
    robots().answerAlways(static_cast<std::uint16_t>(e.address), proximityReply(e.prox));
    startDemo(GetParam().program);
    demo->type(e.typed);
    demo->endInput();
    EXPECT_TRUE(speedsSettleAt(e.address, e.left, e.right));
    EXPECT_TRUE(demo->running());
}

TEST_P(ObstacleAvoidance, EndOfInputBeforeAnAddressEndsWithStatusOne) {
    for (const char* input : {"", "robot\n", "70000\n", "\n\n"}) {
        startDemo(GetParam().program);
        demo->type(input);
        demo->endInput();
        EXPECT_EQ(demo->exitStatus(), 1) << "input: " << input;
        EXPECT_EQ(demo->errors(), messages::noAddressGiven(GetParam().name)) << input;
        demo.reset();
    }
    EXPECT_EQ(dongle().commandCount(), 0u) << "the link never started";
}

INSTANTIATE_TEST_SUITE_P(Demos, ObstacleAvoidance, ::testing::ValuesIn(kDemos),
                         [](const auto& instance) { return std::string(instance.param.testName); });
