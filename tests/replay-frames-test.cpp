// The replay page's frames and playhead: what scrubbing looks up and how the
// timeline moves.
#include <gtest/gtest.h>

#include <chrono>

#include "web/frame-store.h"
#include "web/playhead.h"

namespace {

using sim::web::FrameStore;
using sim::web::Playhead;
using namespace std::chrono_literals;

// Nanoseconds in a millisecond; snapshots, frame times and the playhead's position all count in
// nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

// Two robots and a puck; robot 1 and the puck at x = the time in ms, so a frame tells its own time.
sim::world::Snapshot sample(std::int64_t ns, std::uint64_t packets = 0) {
    sim::world::Snapshot s;
    s.nanoseconds = ns;
    s.time = static_cast<double>(ns) * 1e-9;
    s.packets = packets;
    for (std::uint16_t address : {1, 2}) {
        sim::world::RobotState r;
        r.address = address;
        r.position = {static_cast<double>(ns / kMs), 100.0 * address};
        r.heading = 0.5;
        r.red = 10, r.green = 20, r.blue = 30;
        r.leftSpeed = -127, r.rightSpeed = 127;
        r.touching = address == 2;
        r.replies = 7;
        r.reported.prox = {1, 2, 3, 4, 5, 6, 7, 4000};
        r.reported.ground = {800, 801, 802, 803};
        r.reported.accX = -3, r.reported.accZ = 64;
        r.reported.battery = 960;
        r.reported.xPos = -12, r.reported.yPos = 34, r.reported.thetaTenths = -900;
        s.robots.push_back(r);
    }
    s.objects.push_back({3, {static_cast<double>(ns / kMs), -5.0}, 0.25});
    return s;
}

TEST(FrameStore, KeepsAFrameEvery40MsAndLooksUpTheOneAtOrBefore) {
    FrameStore store;
    // Samples come twice as often as frames are kept: of the eleven from 0 to 200 ms, six stay.
    // The last argument pairs a robot's address with its rate.
    for (std::int64_t t = 0; t <= 200 * kMs; t += 20 * kMs) store.add(sample(t, t / kMs), {{1, 49.5}, {2, 50}});
    EXPECT_EQ(store.times(0, 1000 * kMs), (std::vector<std::int64_t>{0, 40 * kMs, 80 * kMs, 120 * kMs, 160 * kMs, 200 * kMs}));
    EXPECT_EQ(store.times(40 * kMs, 120 * kMs).size(), 3u);  // both ends included
    EXPECT_EQ(store.ready(), 200 * kMs);
    FrameStore::Frame frame;
    // A time between frames gives the earlier one, so 119 ms shows 80 ms. A time before the first
    // frame gives the first, and one after the last gives the last; the lookup still succeeds in
    // both cases.
    for (const auto& [asked, shown] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-5 * kMs, 0}, {0, 0}, {39 * kMs, 0}, {40 * kMs, 40 * kMs}, {119 * kMs, 80 * kMs}, {900 * kMs, 200 * kMs}}) {
        ASSERT_TRUE(store.at(asked, frame));
        EXPECT_EQ(frame.snapshot.nanoseconds, shown) << "asked " << asked;
        EXPECT_DOUBLE_EQ(frame.snapshot.robots[0].position.x, static_cast<double>(shown / kMs));
    }
}

TEST(FrameStore, GivesBackWhatThePageDraws) {
    FrameStore store;
    // A rate is given for robot 1 alone, to see what the frame holds for robot 2.
    store.add(sample(40 * kMs, 9), {{1, 49.5}});
    FrameStore::Frame frame;
    ASSERT_TRUE(store.at(40 * kMs, frame));
    EXPECT_DOUBLE_EQ(frame.snapshot.time, 0.04);
    EXPECT_EQ(frame.snapshot.packets, 9u);
    ASSERT_EQ(frame.snapshot.robots.size(), 2u);
    const auto wanted = sample(40 * kMs);
    const auto& want = wanted.robots[1];
    const auto& got = frame.snapshot.robots[1];
    EXPECT_EQ(got.address, 2);
    EXPECT_DOUBLE_EQ(got.position.y, 200);
    EXPECT_DOUBLE_EQ(got.heading, 0.5);
    EXPECT_EQ(got.leftSpeed, -127);
    EXPECT_EQ(got.rightSpeed, 127);
    EXPECT_TRUE(got.touching);
    EXPECT_EQ(got.replies, 7u);
    EXPECT_EQ(got.red + got.green + got.blue, 60);
    EXPECT_EQ(got.reported.prox, want.reported.prox);
    EXPECT_EQ(got.reported.ground, want.reported.ground);
    EXPECT_EQ(got.reported.accX, -3);
    EXPECT_EQ(got.reported.accZ, 64);
    EXPECT_EQ(got.reported.battery, 960);
    EXPECT_EQ(got.reported.thetaTenths, -900);
    EXPECT_EQ(got.reported.xPos, -12);
    // Compared at float precision, so a store that keeps the rate as a float passes too.
    EXPECT_FLOAT_EQ(static_cast<float>(frame.rates.at(1)), 49.5f);
    EXPECT_EQ(frame.rates.at(2), 0);  // no rate yet
}

TEST(FrameStore, KeepsTheEndWhetherDueOrNotAndItsLaterPackets) {
    FrameStore store;
    // An empty store answers -1, because 0 is a real frame time.
    EXPECT_EQ(store.ready(), -1);
    FrameStore::Frame frame;
    EXPECT_FALSE(store.at(0, frame));
    store.add(sample(0), {});
    // Not due yet, since 20 ms is less than the 40 ms between frames, so it is left out of the
    // count below.
    store.add(sample(20 * kMs), {});
    store.add(sample(23 * kMs), {}, true);  // the end, between two frames
    EXPECT_EQ(store.ready(), 23 * kMs);
    // A sample at the time of the last frame replaces it instead of adding a second one: the
    // packets become 5, while the times remain 0 and 23 ms.
    store.add(sample(23 * kMs, 5), {}, true);  // the end again, with the packets after the last step
    ASSERT_TRUE(store.at(23 * kMs, frame));
    EXPECT_EQ(frame.snapshot.packets, 5u);
    EXPECT_EQ(store.times(0, 100 * kMs).size(), 2u);
}

TEST(FrameStore, StaysWithinItsMemoryAndKeepsAllOfTheTimeMoreCoarsely) {
    const std::size_t most = 64 * 1024;
    FrameStore store(most);
    const std::int64_t end = 60'000 * kMs;  // a minute: far more than fits at 40 ms
    for (std::int64_t t = 0; t <= end; t += 20 * kMs) {
        store.add(sample(t), {});
        ASSERT_LE(store.bytes(), most) << "at " << t;
    }
    store.add(sample(end + 3 * kMs), {}, true);
    EXPECT_GT(store.every(), 40 * kMs);
    const auto times = store.times(0, end + 3 * kMs);
    ASSERT_GT(times.size(), 50u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(times.back(), end + 3 * kMs);
    for (std::size_t i = 1; i + 1 < times.size(); ++i) {
        EXPECT_LE(times[i] - times[i - 1], store.every()) << "a gap at " << times[i];
    }
    // Thinned in place, each frame kept still holds its own robots and puck.
    FrameStore::Frame frame;
    for (const std::int64_t t : times) {
        ASSERT_TRUE(store.at(t, frame));
        ASSERT_EQ(frame.snapshot.robots.size(), 2u);
        ASSERT_EQ(frame.snapshot.objects.size(), 1u);
        EXPECT_EQ(frame.snapshot.robots[0].position.x, static_cast<double>(t / kMs)) << "at " << t;
        EXPECT_EQ(frame.snapshot.robots[1].address, 2);
        EXPECT_EQ(frame.snapshot.objects[0].position.x, static_cast<double>(t / kMs)) << "at " << t;
        EXPECT_EQ(frame.snapshot.objects[0].obstacle, 3u);
    }
}

TEST(Playhead, PlaysOnTheWallClockNoFurtherThanTheWorldAndStopsAtTheEnd) {
    // The arguments are the end of the run and the speed; the second argument of advance is how
    // far the world has got.
    Playhead head(1000 * kMs, 2.0);
    EXPECT_TRUE(head.playing());
    head.advance(100ms, 500 * kMs);
    EXPECT_EQ(head.position(), 200 * kMs);  // twice the wall clock
    // 400 ms at double speed would lead to 1000 ms, but the world has reached 500. Waiting there
    // does not count as stopping, so playing stays true.
    head.advance(400ms, 500 * kMs);
    EXPECT_EQ(head.position(), 500 * kMs);  // waits for the world
    EXPECT_TRUE(head.playing());
    head.advance(1s, 1000 * kMs);
    EXPECT_EQ(head.position(), 1000 * kMs);
    EXPECT_FALSE(head.playing());
    const auto jumps = head.jumps();
    // Play at the end goes back to 0, which counts as a jump, just as a seek does.
    head.play();  // from the start again
    EXPECT_EQ(head.position(), 0);
    EXPECT_TRUE(head.playing());
    EXPECT_EQ(head.jumps(), jumps + 1);
}

TEST(Playhead, AtMaxKeepsUpWithTheWorld) {
    // A speed of 0 means no pacing by the wall clock: a single millisecond carries the head all
    // the way to the world's 300 ms.
    Playhead head(1000 * kMs, 0);
    head.advance(1ms, 300 * kMs);
    EXPECT_EQ(head.position(), 300 * kMs);
}

TEST(Playhead, SeekStepAndPause) {
    Playhead head(1000 * kMs, 1.0);
    head.step(40 * kMs);
    EXPECT_EQ(head.position(), 0);  // not while playing
    head.pause();
    head.advance(1s, 1000 * kMs);
    EXPECT_EQ(head.position(), 0);
    // Targets are clamped to the run, so -1 goes to 0 and 5000 ms to 1000 ms. A clamped seek still
    // adds one jump.
    for (const auto& [asked, at] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {400 * kMs, 400 * kMs}, {-1, 0}, {5000 * kMs, 1000 * kMs}, {250 * kMs, 250 * kMs}}) {
        const auto jumps = head.jumps();
        head.seek(asked);
        EXPECT_EQ(head.position(), at);
        EXPECT_EQ(head.jumps(), jumps + 1);
    }
    head.step(40 * kMs);
    EXPECT_EQ(head.position(), 290 * kMs);
    head.seek(990 * kMs);
    // 990 + 40 would be 1030 ms, so the step is cut at the end.
    head.step(40 * kMs);
    EXPECT_EQ(head.position(), 1000 * kMs);  // not past the end
    head.seek(800 * kMs);
    head.play();
    // Cutting the position to the world's 500 ms would pull the head backwards, so the limit must
    // not apply to a head that is already past it.
    head.advance(10ms, 500 * kMs);  // sought past what the world has: it waits there, never goes back
    EXPECT_EQ(head.position(), 800 * kMs);
}

}  // namespace
