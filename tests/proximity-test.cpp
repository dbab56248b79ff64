// The proximity sensors' curve and rays, against Box2D bodies built from an arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>

#include "support/arena-shapes.h"
#include "world/arena-bodies.h"
#include "world/box-units.h"
#include "world/proximity.h"

using namespace sim::world;

TEST(Proximity, TheCurveFallsSteeplyFromContactToTheRange) {
    EXPECT_DOUBLE_EQ(proximityResponse(0), 1000);
    EXPECT_DOUBLE_EQ(proximityResponse(0.1), 1000) << "a settled contact reads as touching";
    EXPECT_DOUBLE_EQ(proximityResponse(60), 0);
    EXPECT_DOUBLE_EQ(proximityResponse(100), 0);
    // A straight line from 1000 at contact to 0 at 60 would give about 667 at a gap of 20, so this
    // value fixes how steep the curve is.
    EXPECT_NEAR(proximityResponse(20), 296, 1);
    // Starts above the largest response, so the first comparison, at gap 0, passes.
    double previous = 1001;
    for (double gap = 0; gap <= 61; gap += 0.5) {
        const double now = proximityResponse(gap);
        EXPECT_LE(now, previous) << gap;
        previous = now;
    }
}

TEST(Proximity, RaysSeeTheArenaButNotTheRobotsOwnBody) {
    Arena a;
    a.width = 1000;
    a.height = 700;
    a.obstacles.push_back(testsupport::cylinder({500, 400}, 30));
    b2World physics(b2Vec2(0, 0));
    addArenaBodies(physics, a);

    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = toBox({500, 350});
    b2Body* self = physics.CreateBody(&def);
    b2CircleShape body;
    body.m_radius = units(20);
    // The robot needs a real fixture in the world; without one the rays could not hit its own body
    // and the check behind it would prove nothing.
    self->CreateFixture(&body, 1);

    // The post's centre lies 50 mm above the robot's: their edges touch.
    const auto facingPost = proximityReflections(physics, self, {500, 350}, std::numbers::pi / 2);
    EXPECT_NEAR(facingPost[0], 1000, 1) << "touching the post ahead";
    EXPECT_GT(facingPost[1], 100) << "front-right sees it at the edge of its cone";
    EXPECT_GT(facingPost[7], 100) << "front-left likewise";
    EXPECT_EQ(facingPost[4], 0) << "nothing behind, and not the robot itself";
    EXPECT_EQ(facingPost[2], 0);
    EXPECT_EQ(facingPost[6], 0);

    // With heading 0 the robot faces along +x, so the post, which lies towards +y, moves from
    // sensor 0 to sensor 6.
    const auto facingRight = proximityReflections(physics, self, {500, 350}, 0);
    EXPECT_GT(facingRight[6], 900) << "the post is on its left now";
    EXPECT_EQ(facingRight[0], 0);

    // A disc fits when it overlaps neither wall, post nor robot. At x = 10 its edge reaches -10.
    // At {500, 440} it is 40 from the post's centre, less than 30 + 20. At {510, 350} it is about
    // 51 from the post, so the robot alone refuses it.
    EXPECT_TRUE(discFits(physics, a, {100, 100}, 20));
    EXPECT_FALSE(discFits(physics, a, {10, 100}, 20)) << "in the wall";
    EXPECT_FALSE(discFits(physics, a, {500, 440}, 20)) << "on the post";
    EXPECT_FALSE(discFits(physics, a, {510, 350}, 20)) << "on the robot";
}

// The rays test only the fixtures that reach into their sensor's strip. Each
// of every sensor's five rays must still see a thin post on it, at the edge
// of the body and near the end of the range, whichever way the robot faces.
TEST(Proximity, EveryRayOfEveryConeSeesAThinPostOnItUpToTheRange) {
    constexpr double kHeading = 0.7, kPost = 1;  // rad; mm, the post's radius
    for (int sensor = 0; sensor < 8; ++sensor) {
        for (int ray = -2; ray <= 2; ++ray) {
            for (const double gap : {4.0, 58.0}) {
                SCOPED_TRACE("sensor " + std::to_string(sensor) + ", ray " + std::to_string(ray) + ", gap " +
                             std::to_string(gap));
                const double direction = kHeading - sensor * std::numbers::pi / 4 + ray * 11 * std::numbers::pi / 180;
                const double reach = 20 + gap + kPost;
                Arena a;
                a.width = a.height = 1000;
                a.obstacles.push_back(
                    testsupport::cylinder({500 + reach * std::cos(direction), 500 + reach * std::sin(direction)}, kPost));
                b2World physics(b2Vec2(0, 0));
                addArenaBodies(physics, a);
                const auto seen = proximityReflections(physics, nullptr, {500, 500}, kHeading);
                const double weights[] = {1.0, 0.75, 0.4};
                EXPECT_NEAR(seen[sensor], weights[std::abs(ray)] * proximityResponse(gap),
                            0.01 * proximityResponse(gap) + 1e-6);
                for (int other = 0; other < 8; ++other) {
                    const int apart = std::min((other - sensor + 8) % 8, (sensor - other + 8) % 8);
                    if (apart > 1) {  // a neighbour's outer ray lies 1° from this one's
                        EXPECT_EQ(seen[other], 0) << "sensor " << other;
                    }
                }
            }
        }
    }
}
