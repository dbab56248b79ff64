// The world behind the dongle model: lockstep and real-time stepping, reply loss
// and the per-robot counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <cmath>
#include <thread>

#include "support/core/eventually.h"
#include "support/world-driver.h"

using namespace testsupport;
using namespace sim::world;
using namespace sim::firmware;

namespace {

// Upper bound for polling in the real-time test. A passing run leaves each wait as soon as its
// condition holds, so the size only matters on a machine too slow to keep up.
constexpr auto kLimit = std::chrono::milliseconds(5000);

// Robots get addresses 1 to count and no position, which leaves the choice of a free place to the
// world. The cast is needed because braces refuse to narrow an int.
std::shared_ptr<World> worldWithRobots(const WorldOptions& options, int count) {
    auto world = std::make_shared<World>(room(2000, 1500), options);
    for (int i = 1; i <= count; ++i) world->addRobot({.address = static_cast<std::uint16_t>(i), .heading = i * 0.7});
    return world;
}

// A fixed sequence of packets: the robots driven in groups of four with speeds that change.
std::vector<sim::Packet> packetSequence(int count, int robots) {
    // Each packet addresses one group of four, so 12 robots need three packets per round: n = 0,
    // 1, 2 address 1-4, 5-8 and 9-12, then n = 3 starts over.
    std::vector<sim::Packet> packets;
    for (int n = 0; n < count; ++n) {
        std::vector<SlotCommand> slots;
        const int group = n % ((robots + 3) / 4);
        for (int k = 0; k < 4; ++k) {
            const int address = 4 * group + k + 1;
            // The left speed stays within 20 to 59 and moves up every 300 packets; the right one
            // stays within 6 to 35 and drops every 200. Address 1 starts at 21/35 and has 22/34 at
            // n = 300.
            SlotCommand c{static_cast<std::uint16_t>(address), 20 + (n / 300 + address) % 40, 35 - (n / 200) % 30};
            c.firstFlags = (n / 500) % 2 == 0 ? 0x02 : 0x00;
            slots.push_back(c);
        }
        packets.push_back(commandPacket(slots));
    }
    return packets;
}

std::vector<sim::Packet> replies(const WorldOptions& options, const RadioOptions& radio,
                                 const std::vector<sim::Packet>& packets) {
    auto world = worldWithRobots(options, 12);
    sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep, radio));
    std::vector<sim::Packet> out;
    for (const auto& p : packets) out.push_back(model.exchange(p));
    return out;
}

}  // namespace

TEST(WorldResponder, LockstepAdvancesFourMillisecondsPerCommandPacket) {
    auto world = worldWithRobots({}, 1);
    auto responder = std::make_shared<WorldResponder>(world, TimeMode::Lockstep);
    responder->start();  // nothing to start in lockstep
    sim::DongleModel model(responder);
    // 250 packets at 4 ms each make the 1.0 s expected below; the tolerance only absorbs
    // floating-point summing.
    for (int i = 0; i < 250; ++i) model.exchange(commandPacket({{1, 30, 30}}));
    EXPECT_NEAR(world->time(), 1.0, 1e-9);
    sim::Packet unmarked{};
    model.exchange(unmarked);
    EXPECT_NEAR(world->time(), 1.0, 1e-9) << "a packet without the marker reaches no robot";
}

TEST(WorldResponder, TheSamePacketSequenceGivesTheSameRepliesByteForByte) {
    struct Case { const char* what; WorldOptions options; RadioOptions radio; };
    for (const Case& c : {Case{"deterministic", {false, 1}, {0.0, 1}}, Case{"noise and loss, seeded", {true, 99}, {0.2, 99}}}) {
        SCOPED_TRACE(c.what);
        const auto packets = packetSequence(3000, 12);
        const auto first = replies(c.options, c.radio, packets);
        const auto second = replies(c.options, c.radio, packets);
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "reply " << i;
    }
}

TEST(WorldResponder, AnotherSeedGivesOtherNoise) {
    const auto packets = packetSequence(1000, 4);
    EXPECT_NE(replies({true, 1}, {}, packets), replies({true, 2}, {}, packets));
}

TEST(WorldResponder, RepliesAreLostAtTheGivenRateAndCounted) {
    auto world = worldWithRobots({.seed = 3}, 4);
    sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep, RadioOptions{.loss = 0.3, .seed = 3}));
    int answered = 0;
    const int packets = 2000;
    for (int i = 0; i < packets; ++i) {
        const sim::Packet reply = model.exchange(commandPacket({{1}, {2}, {3}, {4}}));
        for (int k = 0; k < sim::kSlotsPerPacket; ++k) answered += sim::replySlotOf(reply, k)[0] >= sim::reply::kProximity ? 1 : 0;
    }
    EXPECT_NEAR(answered / (4.0 * packets), 0.7, 0.03);
    std::uint64_t replied = 0;
    for (const auto& r : world->snapshot().robots) {
        EXPECT_EQ(r.commands, static_cast<std::uint64_t>(packets));
        replied += r.replies;
    }
    EXPECT_EQ(replied, static_cast<std::uint64_t>(answered));
}

// What the world keeps as received (the log's rx_ columns) is what the PC side
// decodes from the replies that reach it, noise and all, and nothing of a lost one.
TEST(WorldResponder, WhatTheRobotsRepliesBroughtIsWhatThePcDecoded) {
    auto world = worldWithRobots({.noise = true, .seed = 5}, 4);
    sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep, RadioOptions{.loss = 0.4, .seed = 5}));
    std::map<std::uint16_t, Readings> pc;
    int noisy = 0;  // batteries received off the true level, which stays within 0.1 of 960 here
    for (int i = 0; i < 600; ++i) {
        const sim::Packet reply = model.exchange(commandPacket({{1, 30, 20}, {2, -10, 40}, {3}, {4, 50, 50}}));
        for (int k = 0; k < sim::kSlotsPerPacket; ++k) {
            decodeInto(pc[static_cast<std::uint16_t>(k + 1)], sim::replySlotOf(reply, k));
        }
        for (const RobotState& r : world->snapshot().robots) {
            SCOPED_TRACE("robot " + std::to_string(r.address) + ", packet " + std::to_string(i));
            const Readings& got = pc[r.address];
            const Sensors& kept = r.received;
            ASSERT_EQ(r.replies, static_cast<std::uint64_t>(got.replies));
            ASSERT_EQ(kept.prox, got.prox);
            ASSERT_EQ(kept.proxAmbient, got.proxAmbient);
            ASSERT_EQ(kept.ground, got.ground);
            ASSERT_EQ(kept.groundAmbient, got.groundAmbient);
            ASSERT_EQ((std::array{kept.accX, kept.accY, kept.accZ, kept.battery}),
                      (std::array{got.accX, got.accY, got.accZ, got.battery}));
            ASSERT_EQ((std::array<int, 5>{kept.selector, kept.tvRemote, kept.thetaTenths, kept.xPos, kept.yPos}),
                      (std::array<int, 5>{got.selector, got.tvRemote, got.thetaTenths, got.xPos, got.yPos}));
            ASSERT_EQ(kept.leftSteps, got.leftSteps);
            ASSERT_EQ(kept.rightSteps, got.rightSteps);
            ASSERT_EQ(kept.charging, (got.status & sim::status::kCharging) != 0);
            noisy += got.replies > 0 && kept.battery != 960;
        }
    }
    EXPECT_GT(noisy, 100) << "noise and all";
    const RobotState last = world->snapshot().robots[0];
    EXPECT_GT(last.lost, 100u) << "replies were lost";
    EXPECT_NE(last.received.xPos, 0) << "the odometry came";
}

TEST(WorldResponder, WhichOfARobotsRepliesAreLostDoesNotDependOnTheOtherRobots) {
    // Robot 1 answers in every packet; with 49 robots beside it the others
    // answer in between, which must not move robot 1's losses.
    const auto lossesOfRobot1 = [](int robots) {
        auto world = worldWithRobots({.seed = 4}, robots);
        RadioFirmware firmware(*world, {.loss = 0.4, .seed = 4});
        std::vector<bool> lost;
        for (int n = 0; n < 600; ++n) {
            firmware.beginPacket();
            for (int a = robots; a >= 1; --a) {
                sim::RobotCommand c;
                c.address = static_cast<std::uint16_t>(a);
                const bool answered = firmware.respond(c).has_value();
                if (a == 1) lost.push_back(!answered);
            }
        }
        return lost;
    };
    const auto alone = lossesOfRobot1(2);
    EXPECT_EQ(alone, lossesOfRobot1(50));
    EXPECT_NEAR(std::count(alone.begin(), alone.end(), true) / 600.0, 0.4, 0.08);
}

TEST(WorldResponder, UnknownAddressesStaySilent) {
    auto world = worldWithRobots({}, 1);
    sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep));
    const sim::Packet reply = model.exchange(commandPacket({{1}, {2}, {300}, {0}}));
    // The four reply slots are 16 bytes each and start with the type, so bytes 0, 16, 32 and 48
    // tell who answered. Only address 1 exists here.
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(reply[16], 0);
    EXPECT_EQ(reply[32], 0);
    EXPECT_EQ(reply[48], 0);
}

TEST(WorldResponder, ARobotAnswersAPacketOnceWhateverItsSlots) {
    // The library fills the slots of unregistered ids with address 0.
    auto world = std::make_shared<World>(room(), WorldOptions{});
    RobotPlacement zero;
    world->addRobot(zero);
    sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep));
    const Point start = world->snapshot().robots.at(0).position;
    for (int i = 0; i < 10; ++i) {
        const sim::Packet reply = model.exchange(commandPacket({{0, 20, 20}, {0}, {0}, {0}}));
        EXPECT_EQ(reply[0], 3 + i % 5) << "the first slot answers";
        EXPECT_EQ(reply[16] | reply[32] | reply[48], 0) << "the others stay silent";
    }
    const RobotState s = world->snapshot().robots.at(0);
    EXPECT_EQ(s.commands, 10u) << "counted per packet";
    EXPECT_EQ(s.replies, 10u);
    double expected = 0;  // 100 mm/s from the second step on, the wheels ramping up by 4000 mm/s² x 4 ms a step
    for (int k = 1; k <= 9; ++k) expected += std::min(16.0 * k, 100.0) * 0.004;
    EXPECT_NEAR(s.position.x - start.x, expected, 0.05) << "it drives by its first slot's commands (from the second step on)";
}

TEST(WorldResponder, RealTimeStepsOnTheClockAndStopsWhenAsked) {
    auto world = worldWithRobots({}, 1);
    auto responder = std::make_shared<WorldResponder>(world, TimeMode::RealTime);
    sim::DongleModel model(responder);
    model.exchange(commandPacket({{1, 30, 30}}));
    EXPECT_EQ(world->time(), 0.0) << "packets do not move time in real time";
    const auto startX = world->snapshot().robots[0].position;
    // Taken before the start, and the wall time is read after the simulated time below, so both
    // delays can only make the wall time longer and the comparison holds.
    const auto wallStart = std::chrono::steady_clock::now();
    responder->start();
    responder->start();  // a second start is harmless
    ASSERT_TRUE(eventually([&] { return world->time() >= 0.3; }, kLimit));
    const double simulated = world->time();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_LE(simulated, wall + 1e-6) << "simulated time never runs ahead of the clock";
    const auto moved = world->snapshot().robots[0].position;
    // The one packet sent before the start stays in force: speed 30 is 150 mm/s, so 0.3 s gives
    // about 45 mm.
    EXPECT_GT(std::hypot(moved.x - startX.x, moved.y - startX.y), 30) << "the robot drove meanwhile";
    responder->stop();
    const double stoppedAt = world->time();
    model.exchange(commandPacket({{1, 30, 30}}));
    EXPECT_EQ(world->time(), stoppedAt) << "no stepping after stop";
    responder->start();
    ASSERT_TRUE(eventually([&] { return world->time() > stoppedAt + 0.05; }, kLimit)) << "starts again";
}

TEST(WorldResponder, RealTimeRepliesWhileTheWorldSteps) {
    auto world = worldWithRobots({}, 8);
    auto responder = std::make_shared<WorldResponder>(world, TimeMode::RealTime);
    sim::DongleModel model(responder);
    responder->start();
    // Another thread reads snapshots meanwhile, as the live view does.
    std::atomic<bool> done{false};
    std::thread viewer([&] {
        while (!done) {
            const Snapshot s = world->snapshot();
            EXPECT_EQ(s.robots.size(), 8u);
        }
    });
    Readings r;
    // At least 0.2 s of the world, and the replies meant: on a crowded core the
    // world's thread may step far ahead of the exchanges (30 s bounds it).
    while (world->time() < 0.2 || (r.replies <= 10 && world->time() < 30)) {
        const sim::Packet reply = model.exchange(commandPacket({{1, 30, 30}, {2, -30, 30}, {3}, {4}}));
        decodeInto(r, sim::replySlotOf(reply, 0));
    }
    done = true;
    viewer.join();
    responder.reset();  // the destructor stops the thread
    EXPECT_GT(r.replies, 10);
    EXPECT_GT(r.xPos, 0) << "odometry carries the latest motion";
}
