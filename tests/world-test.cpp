// The simulated robots' motion and senses, driven through the dongle model in
// lockstep exactly as command packets would drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <string>

#include "support/arena-shapes.h"
#include "support/world-driver.h"
#include "world/step-observer.h"
#include "world/world-file.h"

using namespace testsupport;
using sim::world::Arena;
using sim::world::FloorMark;
using sim::world::Obstacle;
using sim::world::Point;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint16_t kA = 7, kB = 8;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Brings an angle into (-pi, pi]. std::remainder can return either end, so -pi is moved to +pi to
// give a half turn one single value; 3/2 pi becomes -pi/2.
double wrap(double a) {
    a = std::remainder(a, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

}  // namespace

TEST(World, DrivenStraightAtAnObstacleStopsAtItWithFrontProximityRisingToContact) {
    // surfaceX is where the robot's path along y = 350 meets the surface: the box is 100 wide
    // around 700, so 650; the segment is 10 thick around 650, so 645.
    struct Case { const char* what; Arena arena; int speed; double surfaceX; };
    Arena withBox = room();
    withBox.obstacles.push_back(box({700, 350}, 100, 300));
    Arena withCylinder = room();
    withCylinder.obstacles.push_back(cylinder({700, 350}, 50));
    Arena withSegment = room();
    withSegment.obstacles.push_back(segment({650, 100}, {650, 600}, 10));
    for (const Case& c : {Case{"wall, slow", room(), 10, 1000}, Case{"wall", room(), 30, 1000},
                          Case{"wall, full speed", room(), 127, 1000}, Case{"box", withBox, 30, 650},
                          Case{"cylinder", withCylinder, 30, 650}, Case{"segment", withSegment, 30, 645}}) {
        SCOPED_TRACE(c.what);
        WorldDriver d(c.arena);
        d.add(kA, {400, 350});
        std::vector<int> front;
        double furthest = 0;
        int lastType3 = 0;
        // The time shrinks with speed so that each case could cover 1500 mm plus one more second
        // of driving, well beyond the 580 mm to the wall. At speed 127 that is still about 3.4 s,
        // or some 168 proximity replies.
        d.run({{kA, c.speed, c.speed}}, 300.0 / c.speed + 1, [&] {
            const Readings& r = d.readings(kA);
            // Front proximity comes only with type 3, one reply in five. Recording it when the
            // type 3 count changes keeps repeated old values out of the list.
            if (r.byType[3] != lastType3) {
                lastType3 = r.byType[3];
                front.push_back(r.prox[0]);
            }
            furthest = std::max(furthest, d.state(kA).position.x);
        });
        ASSERT_GT(front.size(), 100u);
        EXPECT_LT(front.front(), 15) << "nothing within 6 cm at the start";
        // Finds the first value smaller than the one before it. The message reads through drop
        // only when the check fails, and then drop is not the end and has a predecessor.
        const auto drop = std::is_sorted_until(front.begin(), front.end());
        EXPECT_TRUE(drop == front.end()) << "front proximity rises monotonically; falls to " << *drop << " after "
                                         << *(drop - 1);
        EXPECT_GT(front.back(), 940) << "about 1000 at contact";
        EXPECT_LT(front.back(), 1060) << "about 1000 at contact";
        const auto end = d.state(kA);
        EXPECT_TRUE(end.touching);
        // The position is the body's centre and the body's radius is 20 mm, so contact with the
        // wall at 1000 means x = 980.
        EXPECT_NEAR(end.position.x, c.surfaceX - 20, 0.5) << "stopped at the surface";
        // The furthest point is tracked during the whole drive, so a robot that sank into the
        // surface and was pushed out again would still be caught.
        EXPECT_LE(furthest, c.surfaceX - 20 + 0.5) << "never passed into it";
        EXPECT_NEAR(end.position.y, 350, 0.5);
    }
}

TEST(World, ProximityCurveFallsSteeplyWithDistance) {
    // Sensor 0 facing a wall at a set gap: the curve the demos' thresholds rely on
    // (within the ±5 % by which sensors differ).
    struct Case { double gap; int low, high; };
    for (const Case c : {Case{0.2, 940, 1060}, Case{10, 540, 620}, Case{20, 270, 320}, Case{30, 110, 140},
                         Case{45, 10, 30}, Case{65, 0, 10}}) {
        WorldDriver d(room());
        // Places the centre so that the body's edge is the given gap from the wall at x = 1000: a
        // gap of 10 gives x = 970. The sensors are read from the world directly, with no packet
        // sent.
        d.add(kA, {1000 - 20 - c.gap, 350});
        const auto s = d.world().sensors(kA);
        ASSERT_TRUE(s);
        EXPECT_GE(s->prox[0], c.low) << "gap " << c.gap;
        EXPECT_LE(s->prox[0], c.high) << "gap " << c.gap;
    }
}

TEST(World, SensorsAreNumberedClockwiseFromTheFront) {
    // A robot facing +x with one wall close by on each side in turn.
    struct Case { Point at; double heading; int sensor; };
    // Each position leaves 5 mm to one wall. With y to the left of a robot facing +x, the wall at
    // y = 0 is on its right (sensor 2) and the one at y = 700 on its left (6). Turned by 180
    // degrees, that last wall is on its right, so sensor 2 again.
    for (const Case c : {Case{{975, 350}, 0, 0}, Case{{500, 25}, 0, 2}, Case{{25, 350}, 0, 4}, Case{{500, 675}, 0, 6},
                         Case{{500, 675}, -90, 4}, Case{{500, 675}, 180, 2}}) {
        WorldDriver d(room());
        d.add(kA, c.at, c.heading);
        const auto s = d.world().sensors(kA);
        ASSERT_TRUE(s);
        const auto strongest = std::max_element(s->prox.begin(), s->prox.end()) - s->prox.begin();
        EXPECT_EQ(strongest, c.sensor) << "robot at " << c.at.x << ", " << c.at.y << " heading " << c.heading;
    }
}

TEST(World, TurningInPlaceChangesHeadingByTheWheelSpeeds) {
    // Heading rate = (right - left) * 5 mm/s / 36 mm.
    struct Case { int left, right; double seconds; };
    // Each case turns by less than half a turn, because the expected angle is not wrapped while
    // the measured one is. The largest is 60 * 5 / 36 * 0.2 = 1.67 rad, about 95 degrees.
    for (const Case c : {Case{-10, 10, 0.5}, Case{10, -10, 0.5}, Case{-30, 30, 0.2}, Case{-2, 2, 2.0}}) {
        WorldDriver d(room());
        d.add(kA, {500, 350}, 30);
        const auto start = d.state(kA);
        d.run({{kA, c.left, c.right}}, c.seconds);
        // 0.04 s is ten exchanges, two full rounds of the five reply types, so at least one
        // odometry reply is sent after the stop.
        d.run({{kA, 0, 0}}, 0.04);  // stop, and let an odometry reply come
        const auto end = d.state(kA);
        const double expected = (c.right - c.left) * 5.0 / 36.0 * c.seconds;
        EXPECT_NEAR(wrap(end.heading - start.heading), expected, 0.01) << c.left << "/" << c.right;
        EXPECT_LT(distance(end.position, start.position), 0.5) << "turned on the spot";
        EXPECT_NEAR(d.readings(kA).thetaTenths / 10.0, expected * 180 / kPi, 0.6) << "odometry agrees";
    }
}

TEST(World, OdometryAndMotorStepsFollowTheMotion) {
    struct Case { const char* what; int left, right; double seconds; };
    for (const Case c : {Case{"forward", 30, 30, 1.0}, Case{"backward", -20, -20, 1.0}, Case{"arc left", 20, 30, 2.0},
                         Case{"arc right", 30, 10, 1.5}, Case{"spin", -15, 15, 1.0}}) {
        SCOPED_TRACE(c.what);
        WorldDriver d(room(2000, 2000));
        d.add(kA, {1000, 1000}, 90);
        const auto start = d.state(kA);
        d.run({{kA, c.left, c.right}}, c.seconds);
        d.run({{kA, 0, 0}}, 0.04);
        const auto end = d.state(kA);
        const Readings& r = d.readings(kA);
        // The robot's own frame: x ahead at the start, y to its left.
        const double dx = end.position.x - start.position.x, dy = end.position.y - start.position.y;
        // Rotates the arena displacement into the frame the robot had at the start, which is the
        // frame its odometry counts in. At a start heading of 90 degrees, ahead is dy and left is
        // -dx.
        const double ahead = dx * std::cos(start.heading) + dy * std::sin(start.heading);
        const double left = -dx * std::sin(start.heading) + dy * std::cos(start.heading);
        EXPECT_NEAR(r.xPos, ahead, 1.5);
        EXPECT_NEAR(r.yPos, left, 1.5);
        // The reported heading is wrapped too. The spin turns by 30 * 5 / 36 = 4.17 rad, or 238.7
        // degrees, and is expected as -121.3.
        EXPECT_NEAR(r.thetaTenths / 10.0, wrap(end.heading - start.heading) * 180 / kPi, 0.3);
        // 5 steps per mm of wheel travel, 5 mm/s per speed unit.
        EXPECT_NEAR(r.leftSteps, c.left * 25 * c.seconds, 3);
        // One speed unit is 5 mm/s and one mm is 5 steps, hence 25 steps per second and unit:
        // speed 30 for 1 s gives 750, and -20 gives -500.
        EXPECT_NEAR(r.rightSteps, c.right * 25 * c.seconds, 3);
    }
}

TEST(World, OdometryCalibrationResetsOdometryButNotSteps) {
    WorldDriver d(room());
    d.add(kA, {300, 350});
    d.run({{kA, 30, 20}}, 1);
    d.run({{kA, 0, 0}}, 0.04);
    // Copied, so that the step count from before the calibration is still at hand for the
    // comparison after more replies have come in.
    const Readings before = d.readings(kA);
    ASSERT_GT(before.xPos, 50);
    SlotCommand calibrate{kA};
    calibrate.secondFlags = 0x01;
    d.run({calibrate}, 0.012);  // three exchanges, as the library holds the request
    d.run({{kA, 0, 0}}, 0.04);
    const Readings& after = d.readings(kA);
    EXPECT_EQ(after.xPos, 0);
    EXPECT_EQ(after.yPos, 0);
    EXPECT_EQ(after.thetaTenths, 0);
    EXPECT_EQ(after.leftSteps, before.leftSteps);
    d.run({{kA, 30, 30}}, 1);
    d.run({{kA, 0, 0}}, 0.04);
    // The first drive curved by about 80 degrees to the right, yet 150 mm straight on reads as x =
    // 150 afterwards. The calibration therefore resets the heading of the odometry frame as well
    // as its origin.
    EXPECT_NEAR(d.readings(kA).xPos, 150, 1.5) << "counts afresh from the new origin";
}

TEST(World, WheelsKeepTurningAgainstAWallWhileTheBodyIsHeld) {
    WorldDriver d(room());
    d.add(kA, {975, 350});
    d.run({{kA, 20, 20}}, 1);
    d.run({{kA, 0, 0}}, 0.04);
    // Contact is at 980, only 5 mm from the start, although the wheels run for 100 mm.
    EXPECT_NEAR(d.state(kA).position.x, 980, 0.5);
    // 100 mm of wheel travel at 5 steps per mm gives 500 steps. They are counted from the wheels,
    // not from the body's movement.
    EXPECT_NEAR(d.readings(kA).leftSteps, 500, 3) << "the wheels slip, their steps count on";
}

TEST(World, GroundSensorsSeeTheFloorMarks) {
    struct Case { const char* what; FloorMark mark; };
    const FloorMark line = lineMark({{500, 100}, {500, 600}}, 30, 0.1);
    const FloorMark rect = rectMark({500, 350}, 40, 200, 0.2);
    const FloorMark spot = circleMark({500, 350}, 25, 0.0);
    for (const Case& c : {Case{"line", line}, Case{"rect", rect}, Case{"spot", spot}}) {
        SCOPED_TRACE(c.what);
        Arena a = room();
        a.floorGrey = 0.9;
        a.floor.push_back(c.mark);
        WorldDriver d(a);
        d.add(kA, {300, 350});
        int brightest = 0, darkest = 10000;
        double darkestAtX = 0;
        // 3 s at 150 mm/s takes the robot from x = 300 to 750, so it crosses the mark at 500
        // completely and sees light floor on both sides.
        d.run({{kA, 30, 30}}, 3, [&] {
            const Readings& r = d.readings(kA);
            // Ground values come with type 4. Until the first such reply the fields hold no
            // measurement and must not be taken for a dark floor.
            if (r.byType[4] == 0) return;
            const int g = std::min(r.ground[1], r.ground[2]);
            brightest = std::max(brightest, g);
            // The strict comparison keeps the first place where the darkest value was seen; equal
            // readings later on the mark do not move it.
            if (g < darkest) {
                darkest = g;
                darkestAtX = d.state(kA).position.x;
            }
        });
        EXPECT_GT(brightest, 750) << "light floor";
        EXPECT_LT(darkest, 300) << "dark mark";
        // The ground sensors sit about 15 mm ahead of the centre. The tolerance has to cover half
        // the mark's width, up to 25 mm for the spot, and the few mm driven between two type 4
        // replies.
        EXPECT_NEAR(darkestAtX + 15, 500, 30) << "seen where the mark is, under the front of the robot";
    }
}

TEST(World, GroundSensorsLieLeftToRight) {
    // A dark stripe along the robot's left side: sensor 0 (left) sees it, sensor 3 (right) does not.
    Arena a = room();
    // The stripe covers y = 360 to 366, which is 10 to 16 mm to the left of a robot at y = 350
    // facing +x. That is narrow enough to reach sensor 0 without touching sensor 1.
    a.floor.push_back(lineMark({{0, 363}, {1000, 363}}, 6, 0));
    WorldDriver d(a);
    d.add(kA, {500, 350});
    const auto s = d.world().sensors(kA);
    ASSERT_TRUE(s);
    EXPECT_LT(s->ground[0], 150);
    EXPECT_GT(s->ground[1], 800);
    EXPECT_GT(s->ground[2], 800);
    EXPECT_GT(s->ground[3], 800);
}

TEST(World, RobotsDrivenIntoEachOtherDoNotOverlap) {
    struct Case { const char* what; Point a; double headingA; int speedA; Point b; double headingB; int speedB; bool pushes; };
    for (const Case& c : {Case{"head on", {300, 350}, 0, 30, {500, 350}, 180, 30, false},
                          Case{"into a standing robot", {300, 350}, 0, 40, {400, 350}, 0, 0, true},
                          Case{"at an angle", {300, 300}, 20, 60, {420, 350}, 200, 60, false},
                          Case{"full speed head on", {200, 350}, 0, 127, {600, 350}, 180, 127, false}}) {
        SCOPED_TRACE(c.what);
        WorldDriver d(room());
        d.add(kA, c.a, c.headingA);
        d.add(kB, c.b, c.headingB);
        double closest = 1e9;
        // The smallest distance during the run is what counts, not the last one: robots that
        // passed through each other would end up far apart. Head on at full speed they close by
        // about 5 mm in each 4 ms step.
        d.run({{kA, c.speedA, c.speedA}, {kB, c.speedB, c.speedB}}, 3,
              [&] { closest = std::min(closest, distance(d.state(kA).position, d.state(kB).position)); });
        // Two bodies of radius 20 mm touch at a centre distance of 40.
        EXPECT_GE(closest, 40 - 0.5) << "bodies never overlap";
        if (c.pushes) {
            // Only this case has a known outcome. The driver covers the 60 mm between the bodies
            // in 0.3 s and then has 2.7 s left for pushing.
            EXPECT_GT(d.state(kB).position.x, 500) << "the standing robot is pushed along";
        }
    }
}

TEST(World, SleepStopsTheWheelsAndSilencesTheRobot) {
    WorldDriver d(room());
    d.add(kA, {300, 350});
    d.add(kB, {300, 500});
    // The command asks for speed 30 along with the sleep bit, so standing still can only come from
    // the bit.
    SlotCommand asleep{kA, 30, 30};
    asleep.firstFlags = 0x08;
    const Point before = d.state(kA).position;
    bool anyReply = false;
    d.run({asleep, {kB, 0, 0}}, 0.5, [&] {});
    for (int i = 0; i < 20; ++i) {
        const sim::Packet reply = d.exchange({asleep, {kB, 0, 0}});
        anyReply = anyReply || reply[0] != 0;
        // The run before was 0.5 s, or 125 exchanges. That is a whole number of rounds of five, so
        // the other robot is back at type 3 when i is 0.
        EXPECT_EQ(reply[16], 3 + (i % 5)) << "the other robot answers on";
    }
    EXPECT_FALSE(anyReply);
    EXPECT_LT(distance(d.state(kA).position, before), 0.01) << "the wheels stopped";
    EXPECT_TRUE(d.state(kA).sleeping);
    const auto counted = d.state(kA);
    // Commands are counted even while the robot sleeps; it just sends nothing back.
    EXPECT_EQ(counted.replies, 0u);
    EXPECT_GT(counted.commands, 100u);
    d.run({{kA, 30, 30}}, 0.5);
    EXPECT_GT(d.readings(kA).replies, 100) << "wakes when the sleep bit clears";
    // Awake, 0.5 s at 150 mm/s gives about 75 mm, measured from where it stood before falling
    // asleep.
    EXPECT_GT(d.state(kA).position.x, before.x + 50);
}

TEST(World, RepliesCycleThroughTheTypesWithTheirFieldsInPlace) {
    Arena a = room();
    a.floorGrey = 0.5;
    auto world = std::make_shared<sim::world::World>(a, sim::world::WorldOptions{});
    sim::world::RobotPlacement p;
    p.address = 0x1234;
    p.position = Point{600, 350};
    p.selector = 11;
    p.tvRemote = 42;
    world->addRobot(p);
    sim::firmware::WorldResponder responder(world, sim::firmware::TimeMode::Lockstep);
    sim::DongleModel model(std::shared_ptr<sim::Responder>(&responder, [](sim::Responder*) {}));
    for (int i = 0; i < 250; ++i) model.exchange(commandPacket({{0x1234, -20, -30}}));  // backwards: negative fields

    for (int i = 0; i < 10; ++i) {
        const sim::Packet reply = model.exchange(commandPacket({{0x1234, -20, -30}}));
        const auto v = world->sensors(0x1234);
        ASSERT_TRUE(v);
        sim::ReplySlot s;
        std::copy(reply.begin(), reply.begin() + 16, s.begin());
        const int type = s[0];
        static constexpr int kSeven[] = {0, 1, 2, 3, 5, 6, 7};
        switch (type) {
            case 3:
                for (int k = 0; k < 7; ++k) EXPECT_EQ(field16(s, 1 + 2 * k), v->prox[kSeven[k]]);
                EXPECT_EQ(s[15], (v->charging ? sim::status::kCharging : 0) | (v->charged ? sim::status::kCharged : 0));
                break;
            case 4:
                EXPECT_EQ(field16(s, 1), v->prox[4]);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(field16(s, 3 + 2 * k), 500, 40) << "mid-grey floor";
                EXPECT_EQ(field16(s, 11), v->accX);
                EXPECT_EQ(field16(s, 13), v->accY);
                EXPECT_LE(std::abs(field16(s, 11)), 2) << "accX, flat and steady";
                EXPECT_LE(std::abs(field16(s, 13)), 2) << "accY, flat, a gentle curve";
                EXPECT_EQ(s[15], 42) << "TV remote";
                break;
            case 5:
                for (int k = 0; k < 7; ++k) EXPECT_EQ(field16(s, 1 + 2 * k), v->proxAmbient[kSeven[k]]);
                EXPECT_EQ(s[15], 11) << "selector";
                break;
            case 6:
                EXPECT_EQ(field16(s, 1), v->proxAmbient[4]);
                for (int k = 0; k < 4; ++k) EXPECT_EQ(field16(s, 3 + 2 * k), v->groundAmbient[k]);
                EXPECT_EQ(field16(s, 11), 64) << "1 g on z";
                EXPECT_GT(field16(s, 13), 934) << "a fresh battery reads above the full mark";
                EXPECT_LT(field16(s, 13), 1000);
                break;
            case 7: {
                const auto le32 = [&](int at) {
                    return static_cast<std::int32_t>(s[at] | (s[at + 1] << 8) | (s[at + 2] << 16) |
                                                     (static_cast<std::uint32_t>(s[at + 3]) << 24));
                };
                EXPECT_EQ(le32(1), v->leftSteps);
                EXPECT_EQ(le32(5), v->rightSteps);
                EXPECT_LT(le32(1), -100) << "driving backwards counts down";
                EXPECT_EQ(field16(s, 9), v->thetaTenths);
                EXPECT_EQ(field16(s, 11), v->xPos);
                EXPECT_LT(v->xPos, -50);
                EXPECT_EQ(field16(s, 13), v->yPos);
                break;
            }
            default:
                FAIL() << "reply type " << type;
        }
        EXPECT_EQ(type, 3 + (250 + i) % 5) << "types 3 to 7 in turn";
    }
}

TEST(World, LedsAreKeptForDisplayAndGoDarkInSleep) {
    WorldDriver d(room());
    d.add(kA, {500, 350});
    SlotCommand lit{kA};
    lit.red = 100;
    lit.green = 50;
    lit.blue = 7;
    lit.smallLeds = 0x0F;
    // One exchange is enough because the levels are read from the world's state, not from a reply.
    d.exchange({lit});
    auto s = d.state(kA);
    EXPECT_EQ(s.red, 100);
    EXPECT_EQ(s.green, 50);
    EXPECT_EQ(s.blue, 7);
    EXPECT_EQ(s.smallLeds, 0x0F);
    lit.firstFlags = 0x08;  // the sleep form carries no levels
    d.exchange({lit});
    s = d.state(kA);
    EXPECT_EQ(s.red + s.green + s.blue + s.smallLeds, 0);
}

TEST(World, SelectorAndTvRemoteCanBeSet) {
    WorldDriver d(room());
    d.add(kA, {500, 350});
    d.world().setSelector(kA, 9);
    d.world().setTvRemote(kA, 77);
    d.world().setSelector(999, 1);  // no such robot: nothing happens
    // Five exchanges are one full round of types, enough to bring both values: the TV remote comes
    // in type 4 and the selector in type 5.
    d.run({{kA}}, 0.02);
    EXPECT_EQ(d.readings(kA).selector, 9);
    EXPECT_EQ(d.readings(kA).tvRemote, 77);
}

TEST(World, SensorCalibrationZeroesTheAmbientOffsets) {
    WorldDriver d(room());
    d.add(kA, {500, 350});
    d.run({{kA}}, 0.02);
    const Readings before = d.readings(kA);
    for (int k = 0; k < 8; ++k) EXPECT_GE(before.proxAmbient[k], 25) << "room light before calibration";
    SlotCommand calibrate{kA};
    calibrate.firstFlags = 0x10;
    // Three exchanges carry the request. The plain commands that follow then bring a full round of
    // replies measured after the calibration.
    d.run({calibrate}, 0.012);
    d.run({{kA}}, 0.02);
    const Readings& after = d.readings(kA);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(after.proxAmbient[k], 0) << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(after.groundAmbient[k], 0) << k;
    // At the middle of the room the nearest wall is over 300 mm away, out of reach of the
    // proximity sensors, so whatever remained here would be an offset.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(after.prox[k], 0) << "nothing near, no offset left";
}

TEST(World, OtherRobotsIrEmittersRaiseAmbientReadings) {
    struct Case { const char* what; double headingB; std::uint8_t flagsB; bool seen; };
    // Robot A at (400, 350) facing +x; robot B 60 mm ahead of it.
    for (const Case& c : {Case{"front IRs facing A", 180, 0x02, true}, Case{"front IRs facing away", 0, 0x02, false},
                          Case{"back IR facing A", 0, 0x01, true}, Case{"emitters off", 180, 0x00, false}}) {
        SCOPED_TRACE(c.what);
        WorldDriver d(room());
        d.add(kA, {400, 350});
        d.add(kB, {470, 350}, c.headingB);  // 30 mm between the bodies
        SlotCommand b{kB};
        b.firstFlags = c.flagsB;
        d.run({{kA}, b}, 0.04);
        const Readings& r = d.readings(kA);
        if (c.seen) {
            EXPECT_GT(r.proxAmbient[0], 300);
        } else {
            EXPECT_LT(r.proxAmbient[0], 60);
        }
        EXPECT_LT(r.proxAmbient[4], 60) << "the sensor facing away sees room light only";
        // Proximity measures A's own reflected light, so B's emitters must not change it. The gap
        // of 30 mm gives values of the order seen in the curve test.
        EXPECT_GT(r.prox[0], 90) << "its own proximity sees B either way";
        EXPECT_LT(r.prox[0], 200);
    }
}

// The ring is numbered from sensor 0 ahead, clockwise seen from above: sensor 1
// at the right front, sensor 7 at the left front. B, facing A with its front
// IRs on, lights the one sensor of A that looks at it.
TEST(World, AnotherRobotsEmitterLightsTheSensorOfTheRingThatLooksAtIt) {
    struct Case { const char* where; int sensor; };
    for (const Case& c : {Case{"ahead", 0}, Case{"right front", 1}, Case{"right", 2}, Case{"right back", 3},
                          Case{"behind", 4}, Case{"left back", 5}, Case{"left", 6}, Case{"left front", 7}}) {
        SCOPED_TRACE(c.where);
        constexpr double kHeadingA = 30;  // degrees, counter-clockwise from +x
        const double towardsB = (kHeadingA - 45.0 * c.sensor) * std::numbers::pi / 180;
        WorldDriver d(room());
        d.add(kA, {500, 350}, kHeadingA);
        d.add(kB, {500 + 70 * std::cos(towardsB), 350 + 70 * std::sin(towardsB)},
              kHeadingA - 45.0 * c.sensor + 180);  // facing A, 30 mm between the bodies
        SlotCommand b{kB};
        b.firstFlags = 0x02;  // front IRs
        d.run({{kA}, b}, 0.04);
        const Readings& r = d.readings(kA);
        for (int k = 0; k < 8; ++k) {
            if (k == c.sensor) {
                EXPECT_GT(r.proxAmbient[k], 300) << "sensor " << k << " looks at B";
            } else {
                EXPECT_LT(r.proxAmbient[k], 60) << "sensor " << k << " looks away from B";
            }
        }
    }
}

// Emitters are found through the physics' tree of bodies, not by visiting every
// robot: the light must still reach as far as the emitters' range, along the
// axes and on the diagonal, and no further.
TEST(World, AnEmittersLightReachesToItsRangeAndNoFurther) {
    struct Case { double gap; double degrees; bool seen; };
    for (const Case& c : {Case{100, 0, true}, Case{140, 0, true}, Case{160, 0, false}, Case{140, 90, true},
                          Case{140, 45, true}, Case{140, 225, true}, Case{160, 45, false}}) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + " mm at " + std::to_string(c.degrees) + " degrees");
        const auto ambientTowardsB = [&](std::uint8_t flagsB) {
            const double towardsB = c.degrees * kPi / 180, apart = c.gap + 40;
            WorldDriver d(room(1200, 1200));
            d.add(kA, {600, 600}, c.degrees);  // sensor 0 looks at B
            d.add(kB, {600 + apart * std::cos(towardsB), 600 + apart * std::sin(towardsB)}, c.degrees + 180);
            SlotCommand b{kB};
            b.firstFlags = flagsB;
            d.run({{kA}, b}, 0.04);
            return d.readings(kA).proxAmbient[0];
        };
        const int lit = ambientTowardsB(0x02), dark = ambientTowardsB(0x00);
        if (c.seen) {
            EXPECT_GT(lit, dark);
        } else {
            EXPECT_EQ(lit, dark);
        }
    }
}

TEST(World, ObstacleAvoidanceReflexKeepsTheRobotOffTheWall) {
    for (const bool reflex : {false, true}) {
        WorldDriver d(room());
        // The wall contact at x = 980 is some 386 mm away along the heading, reached after about
        // 2.6 s of the 5 s run.
        d.add(kA, {600, 330}, 10);
        SlotCommand c{kA, 30, 30};
        c.firstFlags = reflex ? 0x40 : 0;
        bool touched = false;
        d.run({c}, 5, [&] { touched = touched || d.state(kA).touching; });
        // The run without the reflex has to hit the wall. Without that control, a robot that never
        // got there would pass as one that avoided it.
        EXPECT_EQ(touched, !reflex) << (reflex ? "with" : "without") << " the reflex";
    }
}

TEST(World, CliffAvoidanceReflexStopsBeforeABlackEdge) {
    Arena a = room();
    // The black area is centred on 850 and 300 wide, so its edge lies at x = 700 and it spans the
    // room's full height.
    a.floor.push_back(rectMark({850, 350}, 300, 700, 0));
    for (const bool reflex : {false, true}) {
        WorldDriver d(a);
        d.add(kA, {400, 350});
        SlotCommand c{kA, 30, 30};
        c.firstFlags = reflex ? 0x80 : 0;
        d.run({c}, 3);
        if (reflex) {
            // The ground sensors reach the edge before the centre does, so the robot has to halt
            // with its centre short of 700, but not long before it.
            EXPECT_LT(d.state(kA).position.x, 700 - 5) << "stopped before the edge";
            EXPECT_GT(d.state(kA).position.x, 650);
        } else {
            // Without the reflex 3 s of driving lead to x = 850, well into the black area.
            EXPECT_GT(d.state(kA).position.x, 800);
        }
    }
}

TEST(World, BatteryDrainsWithWheelUseAndChargesOnACharger) {
    Arena a = room();
    a.chargers.push_back(rectMark({100, 600}, 100, 100));
    WorldDriver d(a);
    d.add(1, {500, 200}, 0);
    d.add(2, {500, 500}, 0);
    d.add(3, {100, 600}, 0);
    // Robot 1 spins in place for a minute, robot 2 stands, robot 3 sits on the charger.
    d.run({{1, -60, 60}, {2}, {3}}, 60);
    const Readings& spun = d.readings(1);
    const Readings& stood = d.readings(2);
    const Readings& charging = d.readings(3);
    EXPECT_LT(spun.battery, stood.battery - 2) << "wheel use drains the battery";
    EXPECT_GT(stood.battery, 934);
    EXPECT_GT(spun.battery, 900) << "slowly";
    // Bit 0x01 means charging and bit 0x04 charged. The mask looks at these two and ignores other
    // status bits.
    EXPECT_EQ(spun.status & 0x05, 0) << "not on a charger";
    EXPECT_EQ(charging.status & 0x05, 0x04) << "full on the charger: charged";
}

TEST(World, ChargingFlagWhileABatteryFillsOnTheCharger) {
    Arena a = room();
    a.chargers.push_back(circleMark({800, 350}, 60));
    WorldDriver d(a);
    d.add(kA, {300, 350});
    d.run({{kA, -127, 127}}, 60);  // drain it a little by spinning, left then right, back to the start heading
    d.run({{kA, 0, 0}}, 0.2);       // the wheels ramp down as they ramped up: whole turns
    d.run({{kA, 127, -127}}, 60);
    d.run({{kA, 0, 0}}, 0.2);
    const int drained = d.readings(kA).battery;
    ASSERT_LT(drained, 950);
    d.run({{kA, 30, 30}}, 3.2);     // drive onto the charger
    d.run({{kA}}, 1);
    EXPECT_EQ(d.readings(kA).status & 0x05, 0x01) << "charging";
    d.run({{kA}}, 60);
    EXPECT_GT(d.readings(kA).battery, drained);
}

TEST(World, AddingRobotsRefusesDuplicatesOverlapsAndTheHundredAndFirst) {
    Arena a = room(2400, 1800);
    a.obstacles.push_back(cylinder({300, 300}, 50));
    sim::world::World world(a, {});
    // Adds a robot at the given place or, with no position, wherever the world finds room.
    auto place = [&](std::uint16_t address, std::optional<Point> at) {
        sim::world::RobotPlacement p;
        p.address = address;
        p.position = at;
        world.addRobot(p);
    };
    place(1, Point{100, 100});
    struct Case { const char* what; std::uint16_t address; std::optional<Point> at; };
    // Each case breaks one rule only. At (130, 100) the centres are 30 mm apart where 40 is
    // needed; at (300, 360) the obstacle's centre is 60 mm away where 50 + 20 is needed. NaN makes
    // ordering comparisons false, so a plain distance check would not notice it.
    for (const Case& c : {Case{"duplicate address", 1, Point{500, 500}}, Case{"on another robot", 2, Point{130, 100}},
                          Case{"on an obstacle", 2, Point{300, 360}}, Case{"in a wall", 2, Point{10, 500}},
                          Case{"outside", 2, Point{-100, 500}}, Case{"not a number", 2, Point{NAN, 500}}}) {
        EXPECT_THROW(place(c.address, c.at), std::invalid_argument) << c.what;
    }
    // A refused robot leaves nothing behind, which also keeps address 2 free for the loop that
    // follows.
    EXPECT_EQ(world.robotCount(), 1u);
    // Adds 99 robots to the one already there, reaching exactly 100, so the next refusal is due to
    // the count and not to the address.
    for (std::uint16_t address = 2; address <= 100; ++address) place(address, std::nullopt);
    EXPECT_THROW(place(101, std::nullopt), std::invalid_argument) << "the hundred and first";
    EXPECT_EQ(world.robotCount(), 100u);
}

// Placement keeps each place's room from one robot to the next: once the robots
// have moved, the next one must go where it would among robots standing there.
TEST(World, ARobotPlacedAfterTheOthersMovedGoesWhereTheyNowLeaveRoom) {
    sim::world::World moved(room(1200, 900), {});
    for (std::uint16_t a = 1; a <= 5; ++a) moved.addRobot({.address = a, .heading = a * 1.3});
    for (std::uint16_t a = 1; a <= 5; ++a) {
        sim::world::Command c;
        c.leftSpeed = c.rightSpeed = 60;
        moved.command(a, c, sim::world::Report::Nothing);
    }
    const Point first = moved.snapshot().robots.front().position;
    moved.step(0.4);
    sim::world::World standing(room(1200, 900), {});
    for (const auto& r : moved.snapshot().robots) standing.addRobot({.address = r.address, .position = r.position});
    moved.addRobot({.address = 6});
    standing.addRobot({.address = 6});
    const Point there = moved.snapshot().robots.back().position, expected = standing.snapshot().robots.back().position;
    EXPECT_EQ(there.x, expected.x);
    EXPECT_EQ(there.y, expected.y);
    EXPECT_GT(distance(moved.snapshot().robots.front().position, first), 100) << "the robots did move";
}

TEST(World, ArenasBuiltInCodeAreCheckedToo) {
    struct Case { const char* what; Arena arena; };
    Arena flat = room(0, 700);
    Arena endless = room(INFINITY, 700);
    Arena badBox = room();
    badBox.obstacles.push_back(box({100, 100}, -5, 10));
    Arena badCylinder = room();
    badCylinder.obstacles.push_back(cylinder({NAN, 100}, 10));
    for (const Case& c : {Case{"no width", flat}, Case{"endless", endless}, Case{"box", badBox}, Case{"cylinder", badCylinder}}) {
        // Each arena has a single bad value, and the constructor itself must throw, before a robot
        // is ever placed.
        EXPECT_THROW(sim::world::World(c.arena, {}), std::invalid_argument) << c.what;
    }
}

TEST(World, AFullArenaRefusesAnotherRobot) {
    // Centres can lie between 20 and 110 mm in both directions. Nine bodies 40 mm wide fit as a
    // grid of three by three, ten do not, so the loop has to end in the exception.
    sim::world::World world(room(130, 130), {});
    int added = 0;
    try {
        for (std::uint16_t address = 1; address <= 10; ++address) {
            sim::world::RobotPlacement p;
            p.address = address;
            world.addRobot(p);
            ++added;
        }
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "no free place is left in the arena for another robot");
    }
    // Only the outer limits are checked, because how many robots fit depends on where the world
    // puts the earlier ones.
    EXPECT_GE(added, 1);
    EXPECT_LT(added, 10);
}

TEST(World, SensorNoiseAndOdometryDriftComeOnlyWithNoise) {
    for (const bool noise : {false, true}) {
        sim::world::WorldOptions options;
        options.noise = noise;
        options.seed = 5;
        WorldDriver d(room(3000, 3000), options);
        d.add(kA, {500, 1500});
        std::set<int> frontValues;
        d.run({{kA, 40, 40}}, 8, [&] { frontValues.insert(d.readings(kA).prox[4]); });
        d.run({{kA, 0, 0}}, 0.04);
        const auto end = d.state(kA);
        const double ahead = end.position.x - 500;
        const Readings& r = d.readings(kA);
        const double odometryError = std::hypot(r.xPos - ahead, r.yPos - (end.position.y - 1500));
        if (noise) {
            EXPECT_GT(frontValues.size(), 2u) << "readings jitter";
            EXPECT_GT(odometryError, 1.0) << "odometry drifts";
            // Wheels 0.4 % apart in size (one sigma) turn the believed heading by
            // about 0.1 rad over these 1.6 m: some 10 % of the way to the side.
            EXPECT_LT(odometryError, 0.25 * ahead) << "but only a little";
        } else {
            EXPECT_EQ(frontValues.size(), 2u) << "0 before the first reply, then one steady value";
            EXPECT_LT(odometryError, 1.5);
        }
    }
}

TEST(World, ARobotsNoisyReadingsDoNotDependOnTheOtherRobots) {
    // Robot 1 drives beside robot 2, whose emitters it sees; in the second
    // world 48 more robots drive and sense far away. Robot 1's wheels' sizes,
    // drift, sensor noise and so its every reading must be the same in both.
    const auto readingsOfRobot1 = [](int robots) {
        sim::world::World world(room(8000, 8000), {.noise = true, .seed = 11});
        world.addRobot({.address = 1, .position = Point{500, 500}});
        world.addRobot({.address = 2, .position = Point{500, 600}, .heading = kPi});
        for (int a = 3; a <= robots; ++a) {
            world.addRobot({.address = static_cast<std::uint16_t>(a),
                            .position = Point{3000.0 + 300 * ((a - 3) % 12), 3000.0 + 300 * ((a - 3) / 12)}});
        }
        std::vector<sim::world::Sensors> seen;
        for (int step = 0; step < 1500; ++step) {
            for (int a = robots; a >= 1; --a) {  // robot 1 read last, after all the others drew
                sim::world::Command c;
                c.leftSpeed = 20 + (step / 100 + a) % 15;
                c.rightSpeed = 25;
                c.frontIrs = c.backIr = true;
                const auto sensed = world.command(static_cast<std::uint16_t>(a), c, sim::world::Report::Everything);
                if (a == 1) seen.push_back(*sensed);
            }
            world.step(0.004);
        }
        return seen;
    };
    const auto alone = readingsOfRobot1(2), inACrowd = readingsOfRobot1(50);
    ASSERT_EQ(alone.size(), inACrowd.size());
    std::set<int> batteryValues;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_TRUE(alone[i] == inACrowd[i]) << "step " << i;
        batteryValues.insert(alone[i].battery);
    }
    EXPECT_GT(batteryValues.size(), 2u) << "the readings are noisy";
    EXPECT_NE(alone.back().xPos, 0) << "and the robot drove";
}

// A robot's sensors are read only when its reply or its reflex needs them. That
// must give the same run as reading every robot at every step: the same
// replies, the same motion and the same log rows.
TEST(World, SensingOnlyWhenAskedGivesTheSameRunAsSensingEveryStep) {
    constexpr int kRobots = 30;
    struct Run {
        std::vector<sim::Packet> replies;
        std::vector<sim::world::Snapshot> rows;
    };
    // The log's rows: every robot with its readings every 100 ms.
    class Rows : public sim::world::StepObserver {
      public:
        explicit Rows(std::vector<sim::world::Snapshot>& rows) : rows_(rows) {}
        bool wantsReadings(std::int64_t ns) const override { return ns % 100'000'000 == 0; }
        void observe(const sim::world::Snapshot& s) override {
            if (s.robots.front().readings) rows_.push_back(s);
        }

      private:
        std::vector<sim::world::Snapshot>& rows_;
    };
    const auto run = [](bool everyStep) {
        Run seen;
        auto world = std::make_shared<sim::world::World>(room(1000, 800), sim::world::WorldOptions{.noise = true, .seed = 4});
        for (int i = 0; i < kRobots; ++i) {
            world->addRobot({.address = static_cast<std::uint16_t>(i + 1),
                             .position = Point{125.0 + 150 * (i % 6), 100.0 + 150 * (i / 6)}, .heading = i * 2.4});
        }
        world->observe(std::make_shared<Rows>(seen.rows));
        // The world steps on its own, as on simulated time, so that every robot
        // can be read whole before the packet's replies read parts of it.
        sim::DongleModel model(std::make_shared<sim::firmware::WorldResponder>(world, sim::firmware::TimeMode::Simulated));
        for (int step = 0; step < 1000; ++step) {
            world->step(0.004);
            if (everyStep) {
                for (std::uint16_t a = 1; a <= kRobots; ++a) world->sensors(a);
            }
            std::vector<SlotCommand> packet;
            for (int k = 0; k < 4; ++k) {  // four robots a packet, the robots in turn
                const auto a = static_cast<std::uint16_t>((4 * step + k) % kRobots + 1);
                SlotCommand c{a, 30 + (step / 50 + a) % 20, 35};
                c.firstFlags = static_cast<std::uint8_t>((a % 2 == 0 ? sim::flag::kFrontIrs : 0) |
                                                         (a % 3 == 0 ? sim::flag::kBackIr : 0) |
                                                         (a % 4 == 0 ? sim::flag::kObstacleAvoidance : 0) |
                                                         (step >= 500 && a == 5 ? sim::flag::kCalibrateSensors : 0));
                packet.push_back(c);
            }
            seen.replies.push_back(model.exchange(commandPacket(packet)));
        }
        world->observe(nullptr);
        return seen;
    };
    const Run lazy = run(false), eager = run(true);
    ASSERT_EQ(lazy.replies.size(), eager.replies.size());
    std::set<std::uint8_t> ambient;
    for (std::size_t i = 0; i < lazy.replies.size(); ++i) {
        ASSERT_EQ(lazy.replies[i], eager.replies[i]) << "reply packet " << i;
        ambient.insert(lazy.replies[i][10]);
    }
    EXPECT_GT(ambient.size(), 5u) << "the replies vary";
    ASSERT_EQ(lazy.rows.size(), 41u);
    ASSERT_EQ(lazy.rows.size(), eager.rows.size());
    double travelled = 0;
    for (std::size_t i = 0; i < lazy.rows.size(); ++i) {
        for (std::size_t r = 0; r < lazy.rows[i].robots.size(); ++r) {
            const auto &l = lazy.rows[i].robots[r], &e = eager.rows[i].robots[r];
            SCOPED_TRACE("row " + std::to_string(i) + ", robot " + std::to_string(l.address));
            ASSERT_EQ(l.position.x, e.position.x);
            ASSERT_EQ(l.position.y, e.position.y);
            ASSERT_EQ(l.heading, e.heading);
            ASSERT_EQ(l.readings->prox, e.readings->prox);
            ASSERT_EQ(l.readings->ground, e.readings->ground);
            travelled = std::max(travelled, distance(l.position, lazy.rows[0].robots[r].position));
        }
    }
    EXPECT_GT(travelled, 100) << "the robots drove";
}

TEST(World, TheDemosRuleKeepsARobotOffWallsAndObstacles) {
    // The demos' rule: each side's sum (front / 2 plus front-right or front-left),
    // divided by 5 (10 in the four-robot demo) and capped at 60, slows the other wheel.
    const sim::world::WorldFile file = sim::world::loadWorldFile(std::string(WORLDS_DIR) + "/default.json");
    struct Case { int divisor; Point start; double heading; };
    for (const Case c : {Case{5, {200, 300}, 10}, Case{10, {200, 300}, 10}, Case{5, {600, 600}, 135},
                         Case{10, {900, 350}, -80}, Case{5, {150, 150}, 200}}) {
        SCOPED_TRACE("divisor " + std::to_string(c.divisor) + ", heading " + std::to_string(c.heading));
        WorldDriver d(file.arena);
        d.add(kA, c.start, c.heading);
        bool touched = false;
        double travelled = 0;
        Point last = c.start;
        for (int i = 0; i < 15000; ++i) {  // 60 s
            const Readings& r = d.readings(kA);
            // With a front value of 200 and 100 at the front-right, divisor 5 gives (100 + 100) /
            // 5 = 40. The left wheel then gets 30 - 40 = -10 while the right one keeps 30, and the
            // robot turns left, away from the obstacle.
            const int right = std::min((r.prox[0] / 2 + r.prox[1]) / c.divisor, 60);
            const int left = std::min((r.prox[0] / 2 + r.prox[7]) / c.divisor, 60);
            // Because of the cap at 60, a wheel is slowed to -30 at most. Before the first reply
            // the readings do not slow anything and the robot drives straight on.
            d.exchange({{kA, 30 - right, 30 - left}});
            const auto s = d.state(kA);
            touched = touched || s.touching;
            // Adds up the path step by step, so that circling back does not cancel it.
            travelled += distance(s.position, last);
            last = s.position;
        }
        EXPECT_FALSE(touched);
        // Undisturbed, 60 s at 150 mm/s would be 9000 mm; the limit allows for less than half of
        // that being reached because of turning.
        EXPECT_GT(travelled, 4000) << "it keeps going, rarely held up";
    }
}

// Wheels grip the floor sideways: a robot that drives straight into another
// off-centre keeps the heading its wheels give it, and the one it pushes slides
// along rather than spinning like a puck.
TEST(World, ARobotDrivingIntoAnotherOffCentreKeepsItsHeading) {
    struct Case { const char* what; double offset; int speed; };
    for (const Case& c : {Case{"10 mm off-centre", 10, 40}, Case{"25 mm off-centre", 25, 40},
                          Case{"10 mm off-centre at full speed", 10, 127}}) {
        SCOPED_TRACE(c.what);
        WorldDriver d(room());
        d.add(kA, {200, 350}, 0);
        // The sideways offset tilts the line of contact between the round bodies: 10 mm over a
        // centre distance of 40 is about 14 degrees, and 25 mm about 39. A push along that line is
        // what could twist the robots.
        d.add(kB, {300, 350 + c.offset}, 0);
        double turnedA = 0, turnedB = 0;
        d.run({{kA, c.speed, c.speed}, {kB, 0, 0}}, 2, [&] {
            // Both robots start at heading 0, so the heading itself is the turn. The largest value
            // is kept, which also catches a robot that twists and comes back.
            turnedA = std::max(turnedA, std::abs(wrap(d.state(kA).heading)));
            turnedB = std::max(turnedB, std::abs(wrap(d.state(kB).heading)));
        });
        EXPECT_LT(turnedA * 180 / kPi, 2) << "the driver's wheels said straight ahead";
        // Equal wheel speeds mean no turn at all as far as the wheels can tell, hence the exact
        // zero.
        EXPECT_EQ(d.readings(kA).thetaTenths, 0) << "and so does its odometry";
        EXPECT_LT(turnedB * 180 / kPi, 2) << "the pushed robot is not spun";
    }
}

// The accelerometer feels the body: nothing while it drives at a steady speed,
// a spike backwards when it runs into a wall, sideways pull on a curve.
TEST(World, TheAccelerometerFeelsCollisionsNotSteadyDriving) {
    WorldDriver d(room());
    d.add(kA, {300, 350}, 0);
    d.run({{kA, 60, 60}}, 0.5);  // up to speed
    int steadiest = 0;
    d.run({{kA, 60, 60}}, 0.5, [&] {
        // Taken only after the first half second, so the push of getting up to speed is not
        // counted. The values are widened to int before std::abs.
        steadiest = std::max({steadiest, std::abs(int{d.readings(kA).accX}), std::abs(int{d.readings(kA).accY})});
    });
    EXPECT_LE(steadiest, 1) << "constant speed: no acceleration";
    EXPECT_EQ(d.readings(kA).accZ, 64) << "1 g down";
    int hardest = 0;  // the wall is some 380 mm ahead by now, at 300 mm/s: hit within 2 s
    // The spike points backwards and is negative, so the minimum finds it.
    d.run({{kA, 60, 60}}, 2, [&] { hardest = std::min(hardest, int{d.readings(kA).accX}); });
    EXPECT_LT(hardest, -32) << "stopped from 300 mm/s by the wall: a spike of more than half a g backwards, "
                               "as a reply every 20 ms catches it";
    int pressed = 0;
    // This half second is not measured: it lets readings from the impact be replaced before the
    // rest value is taken.
    d.run({{kA, 60, 60}}, 0.5);
    d.run({{kA, 60, 60}}, 0.5, [&] { pressed = std::max(pressed, std::abs(int{d.readings(kA).accX})); });
    EXPECT_LE(pressed, 1) << "held against the wall: at rest";

    WorldDriver curve(room());
    curve.add(kA, {500, 200}, 0);
    curve.run({{kA, 20, 40}}, 1);
    // 150 mm/s on a turn of 100 mm/s / 36 mm: 150 * 2.78 = 417 mm/s² to the left, 2.7 units.
    EXPECT_NEAR(curve.readings(kA).accY, 3, 1) << "centripetal, towards the inside of the curve";
    // The wheel speeds are constant, so there is only sideways pull and nothing along the
    // direction of travel.
    EXPECT_NEAR(curve.readings(kA).accX, 0, 1);
}
