// End to end: each demo program, as a user runs it, drives a simulated robot
// in the default world through its own libusb, the emulated dongle and the
// world in lockstep, and the robot's path is judged from the world's state
// after every command packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/core/expected-messages.h"
#include "support/demo-process.h"
#include "support/hosted-dongle.h"
#include "world/world-file.h"
#include "firmware/world-responder.h"

using namespace sim::world;
using namespace sim::firmware;
using testsupport::DemoProcess;

namespace {

// Runs each demo program as its own process against a simulated world and judges the robot's route
// from recorded samples. For a packet, RecordingWorld first lets the responder advance the world
// and then stores the first robot's state, while the test polls the recorded time until
// kRunSeconds of world time, not clock time, have gone by. measure() then reduces the samples to
// the figures that are checked against limits. The world must be put in place with reset() before
// the program starts, and one mutex guards it together with its samples.
constexpr double kRunSeconds = 20;

struct Sample {
    double time;
    Point position;
    bool touching;
};

// The world behind the dongle, with the first robot's state kept after every
// step; a test puts a fresh world in place before it starts its program.
class RecordingWorld : public sim::Responder {
  public:
    // Swaps world, responder and samples under one lock, so that no packet meets a mix of two
    // runs. Old samples must go: time() would otherwise still report the last run's end and the
    // next test's wait would finish at once.
    void reset(std::shared_ptr<World> world) {
        std::lock_guard lock(mutex_);
        world_ = std::move(world);
        responder_ = std::make_unique<WorldResponder>(world_, TimeMode::Lockstep);
        samples_.clear();
    }
    // Does nothing until reset() has supplied a world. The snapshot comes after the responder's
    // step, so a sample shows the state that step produced. Robot 0 must exist, since at() throws
    // otherwise; the test checks that the world file lists a robot before it calls reset().
    void beginPacket() override {
        std::lock_guard lock(mutex_);
        if (!responder_) return;
        responder_->beginPacket();
        const Snapshot snapshot = world_->snapshot();
        const RobotState& robot = snapshot.robots.at(0);
        samples_.push_back({snapshot.time, robot.position, robot.touching});
    }
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand& command) override {
        std::lock_guard lock(mutex_);
        if (!responder_) return std::nullopt;
        return responder_->reply(command);
    }
    // Returns a copy, so the caller can work through the path without holding the lock.
    std::vector<Sample> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    double time() const {
        std::lock_guard lock(mutex_);
        return samples_.empty() ? 0 : samples_.back().time;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<World> world_;
    std::unique_ptr<WorldResponder> responder_;
    std::vector<Sample> samples_;
};

std::shared_ptr<RecordingWorld> recording;

// Initialised for its side effect: the factory is registered during static initialisation. The
// factory also keeps a reference in `recording`, through which the test reaches the same object
// that the dongle talks to.
[[maybe_unused]] const bool hosted = testsupport::hostDongle([] {
    recording = std::make_shared<RecordingWorld>();
    return recording;
});

// What a run shows of the robot's path.
struct PathFigures {
    double farthestFromStart = 0;  // mm
    double endFromStart = 0;       // mm
    double length = 0;             // mm
    double cellsVisited = 0;       // share of the arena's 100 mm cells the robot's centre entered
    int contacts = 0;              // times it came into contact with a wall or obstacle
    double longestContact = 0;     // s
    double timeInContact = 0;      // s
};

PathFigures measure(const std::vector<Sample>& samples, const Arena& arena) {
    PathFigures f;
    const Point start = samples.front().position;
    std::set<std::pair<int, int>> cells;
    double contactSince = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const double fromStart = std::hypot(s.position.x - start.x, s.position.y - start.y);
        f.farthestFromStart = std::max(f.farthestFromStart, fromStart);
        f.endFromStart = fromStart;
        if (i > 0) {
            const Point& before = samples[i - 1].position;
            f.length += std::hypot(s.position.x - before.x, s.position.y - before.y);
            // The whole interval before a touching sample counts as contact, whereas the longest
            // contact is timed from its first touching sample. A contact seen in a single sample
            // therefore adds to the total but has length 0.
            if (s.touching) f.timeInContact += s.time - samples[i - 1].time;
        }
        cells.insert({static_cast<int>(s.position.x / 100), static_cast<int>(s.position.y / 100)});
        const bool wasTouching = i > 0 && samples[i - 1].touching;
        // Only the change from clear to touching starts a contact; a robot already touching in the
        // first sample counts as one. This must come before the duration below, which reads
        // contactSince.
        if (s.touching && !wasTouching) {
            ++f.contacts;
            contactSince = s.time;
        }
        if (s.touching) f.longestContact = std::max(f.longestContact, s.time - contactSince);
    }
    // Partial cells at the edges count as whole ones: an arena of 1050 by 800 mm has 11 * 8 = 88
    // cells, so 22 visited give 0.25.
    f.cellsVisited = static_cast<double>(cells.size()) / (std::ceil(arena.width / 100) * std::ceil(arena.height / 100));
    return f;
}

class DemoInTheWorld : public ::testing::TestWithParam<const char*> {
  protected:
    // Both programs run against the same hosted dongle, so its transfers are dropped before the
    // next one starts.
    void TearDown() override { testsupport::hostedDongle().dropTransfers(); }
};

}  // namespace

TEST_P(DemoInTheWorld, DrivesAroundTheDefaultWorldWithoutStickingToAWall) {
    const WorldFile file = loadWorldFile(DEFAULT_WORLD);
    auto world = std::make_shared<World>(file.arena, WorldOptions{});
    ASSERT_FALSE(file.robots.empty());
    for (const RobotPlacement& p : file.robots) world->addRobot(p);
    const std::uint16_t address = file.robots.front().address;
    recording->reset(world);

    DemoProcess demo(GetParam());
    ASSERT_TRUE(demo.outputContains(testsupport::messages::kPrompt)) << demo.output() << demo.errors();
    demo.type(std::to_string(address) + "\n");
    // A clock limit on top of the world time, so that a stalled link cannot hang the test. The
    // loop also ends when the program exits; the assertion after it catches both cases.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (recording->time() < kRunSeconds && demo.running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(recording->time(), kRunSeconds) << "the program's link stalled: " << demo.errors();
    const std::string errors = demo.errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    demo.kill();

    const PathFigures f = measure(recording->samples(), world->arena());
    std::printf("%s after %.1f s: %.0f mm from its start at the farthest, %.0f mm at the end, a path of %.0f mm, "
                "%.0f %% of the arena's 100 mm cells visited, %d contacts with walls or obstacles "
                "(longest %.2f s, %.2f s in all)\n",
                GetParam(), recording->time(), f.farthestFromStart, f.endFromStart, f.length,
                100 * f.cellsVisited, f.contacts, f.longestContact, f.timeInContact);
    // Path length alone could be reached by circling on the spot, so distance from the start and
    // cells visited are checked too.
    EXPECT_GT(f.farthestFromStart, 400) << "moved well away from its start";
    EXPECT_GT(f.length, 1000);
    EXPECT_GT(f.cellsVisited, 0.2) << "covers a fair part of the arena";
    EXPECT_LE(f.longestContact, 0.5) << "never stuck to a wall or obstacle for more than a moment";
}

INSTANTIATE_TEST_SUITE_P(Demos, DemoInTheWorld, ::testing::Values(OBSTACLE_AVOIDANCE, OBSTACLE_AVOIDANCE_4),
                         [](const auto& instance) {
                             return std::string(std::strstr(instance.param, "-4") ? "FourRobotInterface"
                                                                                : "CurrentInterface");
                         });
