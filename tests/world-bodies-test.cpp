// The robots' bodies measured against the figures the world documents
// (sim/worlds/README.md, "Bodies and motors"): how fast the motors bring a
// robot to speed, what its accelerometer reads then and at a wall, what one
// robot can push and how fast, and what becomes of a puck or a box it pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/arena-shapes.h"
#include "support/world-driver.h"

using namespace testsupport;
using sim::world::Arena;
using sim::world::BodyFigures;
using sim::world::ObjectState;
using sim::world::Point;

namespace {

constexpr std::uint16_t kA = 1;
constexpr double kStep = 0.004;       // s, one lockstep exchange
constexpr double kWeight = 0.040 * 9.81;  // N, a robot's

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

int accX(WorldDriver& d, std::uint16_t address) { return d.world().sensors(address)->accX; }

Obstacle movable(Obstacle o, double mass, double friction = 0.3) {
    o.movable = true;
    o.mass = mass;
    o.friction = friction;
    return o;
}

ObjectState object(WorldDriver& d, std::size_t i) { return d.world().snapshot().objects.at(i); }

}  // namespace

// 4000 mm/s² on each wheel: speed s (5s mm/s) is reached after 5s/4000 s; from
// then on the body runs at the speed unit's 5 mm/s per unit, within 1 %.
TEST(Bodies, AStartReachesTheCommandedSpeedAtTheAccelerationLimitThenHoldsTheSpeedUnit) {
    for (const int speed : {10, 30, 60, 127, -60}) {
        SCOPED_TRACE(speed);
        WorldDriver d(room(3000, 700));
        d.add(kA, {speed > 0 ? 300.0 : 2700.0, 350});
        const double target = 5.0 * speed, rampTime = std::abs(target) / 4000;
        double reachedAt = -1, t = 0;
        d.run({{kA, speed, speed}}, 1.0, [&] {
            t += kStep;
            if (reachedAt < 0 && std::abs(d.state(kA).speed) >= 0.99 * std::abs(target)) reachedAt = t;
            EXPECT_LE(std::abs(d.state(kA).speed), std::abs(target) + 0.5) << "never faster than commanded";
        });
        EXPECT_NEAR(reachedAt, rampTime, 2 * kStep) << "full speed after |speed| x 5 mm/s / 4000 mm/s²";
        const Point from = d.state(kA).position;
        d.run({{kA, speed, speed}}, 1.0);
        EXPECT_NEAR(d.state(kA).position.x - from.x, target, 0.01 * std::abs(target)) << "the speed unit, once at speed";
    }
}

// The accelerometer reads the ramp: 4000 mm/s² is 26 units (64 a g); a start
// never kicks as an imposed speed would (a whole g in one step).
TEST(Bodies, TheAccelerometerPeaksAtTheAccelerationLimitOnAStart) {
    struct Case { int speed; int low, high; };
    // 20 ms of sensor filter: a short ramp (speed 30, 37.5 ms) reads a little less than a long one.
    for (const Case c : {Case{127, 25, 27}, Case{60, 24, 27}, Case{30, 20, 24}}) {
        SCOPED_TRACE(c.speed);
        WorldDriver d(room(3000, 700));
        d.add(kA, {300, 350});
        int peak = 0, lowest = 0;
        d.run({{kA, c.speed, c.speed}}, 0.5, [&] {
            peak = std::max(peak, accX(d, kA));
            lowest = std::min(lowest, accX(d, kA));
        });
        EXPECT_GE(peak, c.low);
        EXPECT_LE(peak, c.high);
        EXPECT_GE(lowest, -1) << "no kick backwards";
        int braking = 0;
        d.run({{kA, 0, 0}}, 0.5, [&] { braking = std::min(braking, accX(d, kA)); });
        EXPECT_GE(braking, -c.high) << "a stop brakes at the same limit";
        EXPECT_LE(braking, -c.low);
    }
}

// A wall stops the body within a substep or two: from 300 mm/s the filtered
// reading drops to about -89 (1.4 g), then fades; pressed against the wall the
// motors' force is held by it and nothing more is felt.
TEST(Bodies, TheAccelerometerPeaksAtAWallByTheSpeedItHitsWith) {
    struct Case { int speed; int low, high; };
    for (const Case c : {Case{60, -95, -80}, Case{30, -50, -40}, Case{127, -256, -180}}) {
        SCOPED_TRACE(c.speed);
        WorldDriver d(room());
        d.add(kA, {800, 350});
        int lowest = 0;
        d.run({{kA, c.speed, c.speed}}, 1.5, [&] { lowest = std::min(lowest, accX(d, kA)); });
        EXPECT_TRUE(d.state(kA).contacts.wall);
        EXPECT_GE(lowest, c.low);
        EXPECT_LE(lowest, c.high);
        int pressed = 0;
        d.run({{kA, c.speed, c.speed}}, 0.5, [&] { pressed = std::max(pressed, std::abs(accX(d, kA))); });
        EXPECT_LE(pressed, 1) << "held by the wall";
    }
}

// Across its wheels a robot grips with 0.8 of its weight (0.31 N), more than
// another's two motors give (2 x 0.1 N, or 2 x 0.15 N just under it): the pusher
// stalls, its wheels slipping on (stronger motors pass no more to the floor than
// the same grip: an equal robot is never pushed sideways by one alone).
// Two robots side by side (0.4 N) push a third sideways at their own speed.
TEST(Bodies, ARobotCannotPushAnotherSidewaysButTwoCan) {
    struct Case { const char* what; double motorForce; std::vector<double> pushersY; bool moves; };
    for (const Case& c : {Case{"one robot", 0.1, {350}, false}, Case{"one with motors of 0.15 N, just under", 0.15, {350}, false},
                          Case{"two side by side", 0.1, {330, 370.5}, true}}) {
        SCOPED_TRACE(c.what);
        Arena a = room(2000, 700);
        a.bodies.motorForce = c.motorForce;
        WorldDriver d(a);
        constexpr std::uint16_t kPushed = 9;
        std::vector<SlotCommand> slots;
        for (std::size_t i = 0; i < c.pushersY.size(); ++i) {
            const auto id = static_cast<std::uint16_t>(kA + i);
            d.add(id, {300, c.pushersY[i]}, 0);
            slots.push_back({id, 60, 60});
        }
        d.add(kPushed, {400, 350}, 90);
        d.run(slots, 1);  // they meet after some 0.2 s
        const Point before = d.state(kPushed).position;
        d.run(slots, 1);
        const double moved = d.state(kPushed).position.x - before.x;
        if (c.moves) {
            EXPECT_NEAR(moved, 300, 3) << "pushed at the pushers' 300 mm/s";
            EXPECT_NEAR(d.state(kA).speed, 300, 3);
        } else {
            EXPECT_LT(std::abs(moved), 0.1) << "held by its wheels' grip";
            EXPECT_LT(std::abs(d.state(kA).speed), 0.5) << "the pusher stalls";
            // 2 s at 300 mm/s less the ramp's 300² / (2 x 4000) mm, 5 steps a mm.
            EXPECT_NEAR(d.world().sensors(kA)->leftSteps, 5 * (600 - 11.25), 5) << "its wheels' steps count on";
        }
        EXPECT_NEAR(d.state(kPushed).position.y, 350, 1) << "no sliding off to a side";
        EXPECT_NEAR(d.state(kPushed).heading, std::numbers::pi / 2, 0.02) << "nor turning";
        EXPECT_GE(distance(d.state(kA).position, d.state(kPushed).position), 40 - 0.5);
    }
}

// Along its wheels a robot that stands still rolls against 0.04 of its weight
// (0.016 N): a pusher takes it along at its own speed, the pair accelerating at
// (0.2 - 0.016) N / 0.08 kg = 2.3 m/s².
TEST(Bodies, ARobotPushesAnotherAlongItsWheelsAtItsOwnSpeed) {
    for (const int speed : {30, 60, 100}) {
        SCOPED_TRACE(speed);
        WorldDriver d(room(3000, 700));
        constexpr std::uint16_t kPushed = 2;
        d.add(kA, {300, 350}, 0);
        d.add(kPushed, {340.1, 350}, 0);  // touching
        const double target = 5.0 * speed, pairAcceleration = (0.2 - 0.04 * kWeight) / 0.080 * 1000;
        double reachedAt = -1, t = 0;
        d.run({{kA, speed, speed}}, 1, [&] {
            t += kStep;
            if (reachedAt < 0 && d.state(kPushed).speed >= 0.99 * target) reachedAt = t;
        });
        // The wheels' ramp runs ahead: the pair follows its force alone.
        EXPECT_NEAR(reachedAt, target / pairAcceleration, 0.15 * target / pairAcceleration + 2 * kStep);
        EXPECT_NEAR(d.state(kPushed).speed, target, 0.01 * target);
        EXPECT_TRUE(d.state(kA).contacts.robot) << "still pushing";
        EXPECT_NEAR(d.state(kPushed).heading, 0, 0.01);
    }
}

// A row of standing robots: the pusher's 0.2 N takes a row along while the
// row's rolling resistance (0.016 N each) stays below it, accelerating at
// (0.2 - n x 0.016) N / ((n + 1) x 0.04 kg); a row that resists more stalls it.
TEST(Bodies, ARowOfRobotsIsPushedWhileItsRollingResistanceIsBelowTheMotorsForce) {
    struct Case { int row; double rolling; bool moves; };
    for (const Case c : {Case{1, 0.04, true}, Case{3, 0.04, true}, Case{7, 0.04, true}, Case{7, 0.1, false},
                         Case{2, 0.3, false}}) {
        SCOPED_TRACE(std::to_string(c.row) + " robots, rolling resistance " + std::to_string(c.rolling));
        ASSERT_EQ(c.row * c.rolling * kWeight < 0.2, c.moves);
        Arena a = room(3000, 700);
        a.bodies.rollingResistance = c.rolling;
        WorldDriver d(a);
        d.add(kA, {100, 350}, 0);
        for (int i = 1; i <= c.row; ++i) d.add(static_cast<std::uint16_t>(kA + i), {100 + 40.5 * i, 350}, 0);
        const auto last = static_cast<std::uint16_t>(kA + c.row);
        const double start = d.state(last).position.x;
        const double force = 0.2 - c.row * c.rolling * kWeight, mass = (c.row + 1) * 0.040;
        const double reach = c.moves ? 150 / (force / mass * 1000) : 1;  // s to 150 mm/s
        d.run({{kA, 30, 30}}, reach + 0.5);
        const Point before = d.state(last).position;
        d.run({{kA, 30, 30}}, 1);
        const double moved = d.state(last).position.x - before.x;
        if (c.moves) {
            EXPECT_NEAR(moved, 150, 1.5) << "the row at the pusher's 150 mm/s";
        } else {
            EXPECT_LT(moved, 0.5) << "stalled";
            EXPECT_LT(d.state(last).position.x - start, 2) << "only the first touch's nudge";
        }
        for (int i = 1; i <= c.row; ++i) {
            const auto id = static_cast<std::uint16_t>(kA + i);
            EXPECT_NEAR(d.state(id).position.y, 350, 0.5) << "robot " << id << " stays in the row";
            EXPECT_GE(d.state(id).position.x - d.state(static_cast<std::uint16_t>(id - 1)).position.x, 40 - 0.5);
        }
    }
}

// A puck pushed straight keeps ahead of the robot on its line at the robot's
// speed; a box too heavy for the motors (its floor friction above their 0.2 N)
// stalls the robot and stays where it is.
TEST(Bodies, APuckPushedStraightKeepsAheadAndAHeavyBoxStallsTheRobot) {
    struct Case { const char* what; Obstacle object; bool moves; };
    for (const Case& c : {Case{"puck, 10 g", movable(cylinder({400, 350}, 15), 0.010), true},
                          Case{"box, 100 g on a slippery floor", movable(box({420, 350}, 40, 40), 0.100, 0.1), true},
                          Case{"box, 1 kg", movable(box({420, 350}, 40, 40), 1.0), false}}) {
        SCOPED_TRACE(c.what);
        Arena a = room(3000, 700);
        a.obstacles.push_back(c.object);
        WorldDriver d(a);
        d.add(kA, {300, 350}, 0);
        double offLine = 0, minGap = 1e9;
        d.run({{kA, 40, 40}}, 3, [&] {
            const ObjectState o = object(d, 0);
            offLine = std::max(offLine, std::abs(o.position.y - 350));
            minGap = std::min(minGap, o.position.x - d.state(kA).position.x);
        });
        const double inFront = c.object.kind == Obstacle::Kind::Box ? 20 + 20 : 20 + 15;
        EXPECT_LT(offLine, 0.5) << "kept on the robot's line";
        EXPECT_GE(minGap, inFront - 0.5) << "always ahead, never overlapped";
        const Point before = object(d, 0).position;
        d.run({{kA, 40, 40}}, 1);
        const double moved = object(d, 0).position.x - before.x;
        if (c.moves) {
            EXPECT_NEAR(moved, 200, 2) << "pushed at the robot's 200 mm/s";
            EXPECT_NEAR(object(d, 0).position.x - d.state(kA).position.x, inFront, 0.5) << "against the robot's front";
        } else {
            EXPECT_LT(moved, 0.1);
            EXPECT_LT(std::abs(d.state(kA).speed), 1) << "the robot stalls against it";
            EXPECT_TRUE(d.state(kA).contacts.obstacle);
        }
    }
}

// An object left alone slides to a stop by its floor friction: from v it
// slides v² / (2 mu g).
TEST(Bodies, AnObjectLeftAloneSlidesToAStopByItsFriction) {
    for (const double friction : {0.1, 0.3}) {
        SCOPED_TRACE(friction);
        Arena a = room(3000, 700);
        a.obstacles.push_back(movable(cylinder({400, 350}, 15), 0.010, friction));
        WorldDriver d(a);
        d.add(kA, {300, 350}, 0);
        d.run({{kA, 100, 100}}, 1.2);  // the puck at 500 mm/s ahead of the robot
        const Point from = object(d, 0).position;
        double lastX = from.x, speed = 0;
        d.run({{kA, -100, -100}}, 2, [&] {  // the robot brakes harder than the floor does: the puck slides on
            const double x = object(d, 0).position.x;
            if (speed == 0) speed = (x - lastX) / kStep;
            lastX = x;
        });
        ASSERT_NEAR(speed, 500, 10);
        const Point to = object(d, 0).position;
        const double slide = speed * speed / (2 * friction * 9810);
        EXPECT_NEAR(to.x - from.x, slide, 0.05 * slide + 2);
        EXPECT_NEAR(to.y, 350, 0.5);
        d.run({{kA, 0, 0}}, 0.5);
        EXPECT_LT(distance(object(d, 0).position, to), 0.01) << "and lies still";
    }
}
