// What a step observer (the launcher's log and metrics) sees of the world: every
// substep at its exact simulated time, readings only when it asks, and nothing
// that changes the run it watches.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/world-driver.h"
#include "world/step-observer.h"

using namespace testsupport;
using sim::world::Snapshot;

namespace {

constexpr std::uint16_t kA = 7;

class Recorder : public sim::world::StepObserver {
  public:
    explicit Recorder(bool readings) : readings_(readings) {}
    bool wantsReadings(std::int64_t) const override { return readings_; }
    // Keeps a copy of each snapshot, so earlier ones can still be compared after the world has
    // moved on.
    void observe(const Snapshot& snapshot) override { seen.push_back(snapshot); }
    std::vector<Snapshot> seen;

  private:
    bool readings_;
};

}  // namespace

TEST(StepObserver, SeesTheWorldAsItIsThenEverySubstepAtItsExactTimeWithThePacketsCounted) {
    WorldDriver d(room());
    d.add(kA, {500, 350});
    auto recorder = std::make_shared<Recorder>(false);
    d.world().observe(recorder);
    d.run({{kA, 20, 20}}, 0.1);
    // One snapshot on attaching at time 0, then 0.1 s / 4 ms = 25 substeps with one packet each:
    // 26 in all, the last at 100,000,000 ns.
    ASSERT_EQ(recorder->seen.size(), 26u);
    for (std::size_t i = 0; i < recorder->seen.size(); ++i) {
        EXPECT_EQ(recorder->seen[i].nanoseconds, static_cast<std::int64_t>(i) * 4'000'000);
        EXPECT_EQ(recorder->seen[i].packets, i) << "the packet that brought the step counts in it";
        EXPECT_FALSE(recorder->seen[i].robots.at(0).readings) << "no readings unless asked for";
    }
    EXPECT_EQ(recorder->seen.back().robots.at(0).leftSpeed, 20);
    d.world().step(0.025);  // three substeps of 8.33 ms
    ASSERT_EQ(recorder->seen.size(), 29u);
    // The step must end exactly: adding up three rounded substeps of 8,333,333 ns would give
    // 124,999,999.
    EXPECT_EQ(recorder->seen.back().nanoseconds, 125'000'000);
    // 100,000,000 + 25,000,000 / 3, cut to whole nanoseconds.
    EXPECT_EQ(recorder->seen[26].nanoseconds, 108'333'333);

    d.world().observe(nullptr);
    d.run({{kA, 20, 20}}, 0.1);
    EXPECT_EQ(recorder->seen.size(), 29u) << "an observer taken away sees nothing more";
}

TEST(StepObserver, ReadingsAreTheSensorsWithoutNoiseAndLeaveANoisyRunAsItWas) {
    // Two noisy worlds of one seed, a robot driving towards a wall; one is watched with readings.
    sim::world::WorldOptions noisy;
    noisy.noise = true;
    noisy.seed = 5;
    // Both worlds get the same seed, options and start, so a difference between them points to the
    // observer.
    WorldDriver watched(room(), noisy), alone(room(), noisy);
    for (WorldDriver* d : {&watched, &alone}) d->add(kA, {880, 350});
    auto recorder = std::make_shared<Recorder>(true);
    watched.world().observe(recorder);
    for (int i = 0; i < 300; ++i) {
        const sim::Packet a = watched.exchange({{kA, 15, 15}});
        const sim::Packet b = alone.exchange({{kA, 15, 15}});
        // Compared on every exchange, because a noise value drawn for the observer could shift the
        // ones the robot gets afterwards.
        ASSERT_EQ(a, b) << "exchange " << i << ": the watched robot answers as the unwatched one";
    }
    // This reference points into the recorder's vector; the watched world must not step again
    // while it is in use, as another push_back could move the elements.
    const auto& last = recorder->seen.back().robots.at(0);
    ASSERT_TRUE(last.readings);
    EXPECT_GT(last.readings->prox[0], 500) << "close to the wall ahead";

    WorldDriver quiet(room());
    quiet.add(kA, {880, 350});
    auto quietRecorder = std::make_shared<Recorder>(true);
    quiet.world().observe(quietRecorder);
    // 1.2 s at 4 ms a packet is 300 packets, as many as the loop above sent, so the quiet robot
    // has driven the same way and its sensors can be compared with the noisy run's.
    quiet.run({{kA, 15, 15}}, 1.2);
    const auto sensors = quiet.world().sensors(kA);
    ASSERT_TRUE(sensors);
    EXPECT_EQ(quietRecorder->seen.back().robots.at(0).readings->prox, sensors->prox);
    EXPECT_EQ(quietRecorder->seen.back().robots.at(0).readings->ground, sensors->ground);
    EXPECT_EQ(last.readings->prox, sensors->prox) << "the noisy world's readings are the quiet one's";
}
