// The pause gate between the virtual dongle and the world: a packet that comes
// while paused waits there, a step lets exactly one through, and the gate says
// it is held only while a packet waits with no step pending, after as many
// packets as it has let through.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "clock/pause-gate.h"
#include "support/core/eventually.h"

namespace {

using testsupport::eventually;

struct CountingWorld : sim::Responder {
    std::atomic<int> packets{0};
    void beginPacket() override { ++packets; }
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand&) override { return std::nullopt; }
};

// A link that sends packets one after another, as the program's does.
class Link {
  public:
    explicit Link(sim::clock::PauseGate& gate) : thread_([this, &gate] {
        while (!stop_.load()) gate.beginPacket();
    }) {}
    ~Link() {
        stop_.store(true);
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PauseGate, StepsOneExchangeAtATimeAndIsHeldBetween) {
    auto world = std::make_shared<CountingWorld>();
    sim::clock::PauseGate gate(world, true);
    gate.pause();
    EXPECT_FALSE(gate.held()) << "no packet waits yet";
    {
        Link link(gate);
        ASSERT_TRUE(eventually([&] { return gate.held(); }));
        EXPECT_EQ(world->packets.load(), 0);
        EXPECT_EQ(gate.heldAfter(), 0u) << "held, nothing let through";
        for (int step = 1; step <= 3; ++step) {
            gate.step();
            ASSERT_TRUE(eventually([&] { return gate.held() && world->packets.load() == step; }));
            EXPECT_EQ(gate.heldAfter(), static_cast<std::uint64_t>(step)) << "held after the packets let through";
        }
        gate.step();
        gate.step();
        ASSERT_TRUE(eventually([&] { return gate.held() && world->packets.load() == 5; })) << "two steps, two packets";
        gate.open();  // the end of the run: the link goes on to its stop
    }
    EXPECT_FALSE(gate.held());
}

TEST(PauseGate, ResumeLetsPacketsFlowAndAStepWhileRunningIsNoStep) {
    auto world = std::make_shared<CountingWorld>();
    sim::clock::PauseGate gate(world, true);
    gate.step();  // not paused: nothing to step
    gate.pause();
    Link link(gate);
    ASSERT_TRUE(eventually([&] { return gate.held(); }));
    gate.resume();
    ASSERT_TRUE(eventually([&] { return world->packets.load() > 100; }));
    EXPECT_FALSE(gate.held());
    EXPECT_FALSE(gate.paused());
    gate.pause();
    ASSERT_TRUE(eventually([&] { return gate.held(); }));
    const int at = world->packets.load();
    gate.step();
    ASSERT_TRUE(eventually([&] { return gate.held() && world->packets.load() == at + 1; }));
    gate.open();
}

TEST(PauseGate, AWorldOnTheWallClockIsNeverPausedAndHasNoSpeed) {
    auto world = std::make_shared<CountingWorld>();
    sim::clock::PauseGate gate(world, false);
    gate.pause();
    EXPECT_FALSE(gate.paused());
    Link link(gate);
    ASSERT_TRUE(eventually([&] { return world->packets.load() > 100; }));
    EXPECT_FALSE(gate.held());
    EXPECT_FALSE(gate.canSetSpeed());
    gate.setSpeed(10);  // a safe no-op
    EXPECT_EQ(gate.speed(), 1.0);
}

TEST(PauseGate, TakesOnlySpeedsItCanKeep) {
    for (const double speed : {0.0, 0.01, 0.5, 1.0, 10.0, 1000.0}) EXPECT_TRUE(sim::clock::validSpeed(speed)) << speed;
    for (const double speed : {-1.0, 0.001, 1001.0, 1e300}) EXPECT_FALSE(sim::clock::validSpeed(speed)) << speed;
}

}  // namespace
