// The world's actions (a supervisor's and the world file's events): place,
// lift out and put back, silence, battery, done between steps or at a time,
// driven through the dongle model in lockstep as command packets drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/arena-shapes.h"
#include "support/world-driver.h"

using namespace testsupport;
using sim::world::AppliedAction;
using sim::world::Point;
using sim::world::ScenarioEvent;
using sim::world::WorldAction;

namespace {

constexpr std::uint16_t kA = 7, kB = 8;
constexpr std::int64_t kStep = 4'000'000;  // ns, one exchange in lockstep

WorldAction place(std::uint16_t address, Point at, double headingDegrees = 0) {
    WorldAction a;
    a.kind = WorldAction::Kind::Place;
    a.address = address;
    a.position = at;
    a.heading = headingDegrees * std::numbers::pi / 180;
    return a;
}

WorldAction simple(WorldAction::Kind kind, std::uint16_t address) {
    WorldAction a;
    a.kind = kind;
    a.address = address;
    return a;
}

}  // namespace

TEST(WorldAction, PlaceMovesTheRobotStillAndRefusesWhereItDoesNotFit) {
    WorldDriver d(room());
    d.add(kA, {200, 350});
    d.add(kB, {600, 350});
    d.run({{kA, 30, 30}}, 0.5);
    std::string why;
    ASSERT_TRUE(d.world().apply(place(kA, {400, 200}, 90), why)) << why;
    EXPECT_DOUBLE_EQ(d.state(kA).position.x, 400);
    EXPECT_DOUBLE_EQ(d.state(kA).position.y, 200);
    EXPECT_NEAR(d.state(kA).heading, std::numbers::pi / 2, 1e-6);
    EXPECT_EQ(d.state(kA).speed, 0) << "placed, it stands still until it drives on";

    struct Case { const char* what; Point at; };
    for (const Case& c : {Case{"on another robot", {610, 350}}, Case{"through a wall", {10, 350}},
                          Case{"outside the arena", {5000, 350}}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(d.world().apply(place(kA, c.at), why));
        EXPECT_NE(why.find("does not fit"), std::string::npos) << why;
        EXPECT_DOUBLE_EQ(d.state(kA).position.x, 400) << "a refused place changes nothing";
    }
    EXPECT_TRUE(d.world().apply(place(kA, {401, 201}, 90), why)) << "a robot may stand a millimetre from where it stood";
    EXPECT_FALSE(d.world().apply(place(99, {300, 300}), why));
    EXPECT_EQ(why, "robot 99 is not in the world");

    d.run({{kA, 30, 30}}, 0.2);  // facing +y at 150 mm/s
    EXPECT_NEAR(d.state(kA).position.x, 401, 0.5);
    EXPECT_NEAR(d.state(kA).position.y, 201 + 30, 2);
}

TEST(WorldAction, ALiftedRobotStandsStillUntouchedAndComesBackWherePut) {
    WorldDriver d(room());
    d.add(kA, {300, 350});
    d.add(kB, {500, 350}, 180);
    std::string why;
    EXPECT_FALSE(d.world().apply(simple(WorldAction::Kind::PutBack, kA), why));
    EXPECT_EQ(why, "robot 7 is not lifted out");
    ASSERT_TRUE(d.world().apply(simple(WorldAction::Kind::Lift, kA), why));
    // B drives through where A stands; A, driven too, stays where it was lifted.
    d.run({{kA, 60, 60}, {kB, 60, 60}}, 1.2);
    EXPECT_TRUE(d.state(kA).lifted);
    EXPECT_DOUBLE_EQ(d.state(kA).position.x, 300);
    EXPECT_LT(d.state(kB).position.x, 200) << "nothing stood in B's way";
    EXPECT_FALSE(d.state(kB).contacts.robot);

    WorldAction back = simple(WorldAction::Kind::PutBack, kA);
    back.position = Point{700, 500};
    ASSERT_TRUE(d.world().apply(back, why)) << why;
    EXPECT_FALSE(d.state(kA).lifted);
    d.run({{kA, 30, 30}}, 0.2);
    EXPECT_GT(d.state(kA).position.x, 720) << "back in the arena, it drives again";
}

TEST(WorldAction, ASilencedRobotNeitherHearsNorAnswersUntilItsRadioIsBack) {
    WorldDriver d(room());
    d.add(kA, {300, 350});
    d.run({{kA, 20, 20}}, 0.2);
    std::string why;
    WorldAction silence = simple(WorldAction::Kind::Silence, kA);
    ASSERT_TRUE(d.world().apply(silence, why));
    const int replies = d.readings(kA).replies;
    d.run({{kA, -40, 40}}, 0.4);
    EXPECT_EQ(d.readings(kA).replies, replies);
    EXPECT_EQ(d.state(kA).leftSpeed, 20) << "it kept the speeds it last heard";
    silence.on = false;
    ASSERT_TRUE(d.world().apply(silence, why));
    d.run({{kA, -40, 40}}, 0.2);
    EXPECT_GT(d.readings(kA).replies, replies);
    EXPECT_EQ(d.state(kA).leftSpeed, -40);
}

TEST(WorldAction, ScheduledAndEventActionsHappenOnceAtTheEndOfTheirStep) {
    WorldDriver d(room());
    d.add(kA, {200, 350});
    d.add(kB, {800, 200});
    std::vector<AppliedAction> seen;
    d.world().onAction([&](const AppliedAction& a) { seen.push_back(a); });

    std::vector<ScenarioEvent> events(3);
    events[0].at = 101 * kStep - 1'000'000;  // within step 101
    events[0].action = simple(WorldAction::Kind::Lift, kB);
    WorldAction battery = simple(WorldAction::Kind::Battery, kB);
    battery.level = 800;
    events[1].when = ScenarioEvent::Entry{kA, {300, 0, 50, 700}};  // A drives in from outside
    events[1].action = battery;
    events[2].when = ScenarioEvent::Entry{kB, {700, 100, 200, 200}};  // B starts inside: never enters
    events[2].action = simple(WorldAction::Kind::Silence, kB);
    d.world().setEvents(events);
    std::string why;
    ASSERT_TRUE(d.world().schedule(50 * kStep, place(kB, {800, 500}), why)) << why;
    EXPECT_FALSE(d.world().schedule(0, place(kB, {800, 500}), why));
    EXPECT_NE(why.find("past that time"), std::string::npos) << why;

    d.run({{kA, 30, 30}}, 1.5);  // A crosses x = 300..350 after about 0.67 s, and goes on past it
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].nanoseconds, 50 * kStep);
    EXPECT_EQ(seen[0].event, -1);
    EXPECT_EQ(seen[1].nanoseconds, 101 * kStep);
    EXPECT_EQ(seen[1].event, 0);
    EXPECT_EQ(seen[2].event, 1);
    EXPECT_TRUE(seen[2].duringStep);
    EXPECT_GT(seen[2].nanoseconds, 600'000'000);
    EXPECT_LT(seen[2].nanoseconds, 750'000'000);
    EXPECT_TRUE(d.state(kB).lifted);
    EXPECT_FALSE(d.state(kB).silenced);
    EXPECT_DOUBLE_EQ(d.state(kB).position.y, 500);
    EXPECT_NEAR(d.state(kB).battery, 800, 1);
}
