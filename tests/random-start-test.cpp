// Robots laid out at random ("placement": { "random": true }): one start per
// seed, the spacing and the region held, what cannot fit refused; and the
// bodies a robot touches, named in the snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/arena-shapes.h"
#include "support/world-driver.h"
#include "world/world-file.h"

using namespace testsupport;
using sim::world::Region;
using sim::world::RobotPlacement;
using sim::world::Snapshot;
using sim::world::StartPlacement;
using sim::world::Touch;
using sim::world::World;
using sim::world::WorldOptions;

namespace {

struct Pose {
    double x, y, heading;
    bool operator==(const Pose&) const = default;
};

std::vector<RobotPlacement> unplaced(int count) {
    std::vector<RobotPlacement> list;
    for (int a = 1; a <= count; ++a) list.push_back({.address = static_cast<std::uint16_t>(a)});
    return list;
}

std::map<std::uint16_t, Pose> startOf(const sim::world::Arena& arena, const StartPlacement& start, unsigned seed,
                                      const std::vector<RobotPlacement>& robots, bool noise = false) {
    World world(arena, {.noise = noise, .seed = seed, .placement = start});
    world.addRobots(robots);
    std::map<std::uint16_t, Pose> poses;
    for (const auto& r : world.snapshot().robots) poses[r.address] = {r.position.x, r.position.y, r.heading};
    return poses;
}

StartPlacement randomly(double spacing, std::optional<Region> region = std::nullopt) {
    return {.random = true, .minSpacing = spacing, .region = region};
}

}  // namespace

TEST(RandomStart, OneSeedOneStartAnotherSeedAnother) {
    const auto arena = room();
    const auto first = startOf(arena, randomly(80), 7, unplaced(20));
    EXPECT_EQ(startOf(arena, randomly(80), 7, unplaced(20)), first) << "the same seed, the same start";
    EXPECT_EQ(startOf(arena, randomly(80), 7, unplaced(20), true), first) << "noise or not";
    const auto other = startOf(arena, randomly(80), 8, unplaced(20));
    int moved = 0;
    for (const auto& [address, pose] : other) moved += pose.x != first.at(address).x && pose.y != first.at(address).y;
    EXPECT_EQ(moved, 20) << "another seed moves every robot";

    // Headings are drawn too, over the whole turn.
    double lowest = 10, highest = -10;
    for (const auto& [address, pose] : first) {
        lowest = std::min(lowest, pose.heading);
        highest = std::max(highest, pose.heading);
    }
    EXPECT_LT(lowest, -2);
    EXPECT_GT(highest, 2);
}

TEST(RandomStart, TheSpacingAndTheRegionHoldForEverySeed) {
    auto arena = room();
    arena.obstacles.push_back(box({500, 350}, 200, 200));
    const Region region{300, 200, 500, 400};
    const std::vector<RobotPlacement> robots = [] {
        auto list = unplaced(15);
        list.push_back({.address = 99, .position = sim::world::Point{350, 250}, .heading = 1.0});  // placed by the file
        return list;
    }();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        World world(arena, {.seed = seed, .placement = randomly(70, region)});
        world.addRobots(robots);
        const Snapshot s = world.snapshot();
        ASSERT_EQ(s.robots.size(), 16u);
        for (const auto& a : s.robots) {
            if (a.address == 99) {
                EXPECT_DOUBLE_EQ(a.heading, 1.0) << "a robot the file places stays as it is";
                continue;
            }
            EXPECT_GE(a.position.x - 20, region.x);
            EXPECT_LE(a.position.x + 20, region.x + region.width);
            EXPECT_GE(a.position.y - 20, region.y);
            EXPECT_LE(a.position.y + 20, region.y + region.height);
            const double outX = std::max(0.0, std::abs(a.position.x - 500) - 100);
            const double outY = std::max(0.0, std::abs(a.position.y - 350) - 100);
            EXPECT_GE(std::hypot(outX, outY), 20) << a.address << " clear of the box";
            for (const auto& b : s.robots) {
                if (&a == &b) continue;
                EXPECT_GE(std::hypot(a.position.x - b.position.x, a.position.y - b.position.y), 70);
            }
        }
    }
}

TEST(RandomStart, WhatCannotFitIsRefusedInOneLine) {
    struct Case { std::string what; StartPlacement start; int robots; const char* message; };
    const std::vector<Case> cases = {
        {"more than any packing holds", randomly(100, Region{0, 0, 200, 200}), 10,
         "placement: the region (0, 0, 200 x 200 mm) cannot hold 10 robots 100 mm apart (at most 7): give a larger "
         "region or a smaller min_spacing"},
        {"a region that holds one", randomly(80, Region{0, 0, 40, 40}), 2,
         "placement: the region (0, 0, 40 x 40 mm) cannot hold 2 robots 80 mm apart (at most 1)"},
        {"a whole arena too small", randomly(300), 20, "placement: the arena cannot hold 20 robots 300 mm apart"},
        {"a region under an obstacle", randomly(40, Region{400, 250, 200, 200}), 1,
         "placement: found no place for robot 1 in the region (400, 250, 200 x 200 mm), 40 mm from the others, in "
         "10000 tries: give a larger region or a smaller min_spacing"},
    };
    auto arena = room();
    arena.obstacles.push_back(box({500, 350}, 300, 300));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(arena, {.placement = c.start});
        try {
            world.addRobots(unplaced(c.robots));
            ADD_FAILURE() << "placed them";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

TEST(RandomStart, WithoutItTheLayoutIsFixedWhateverTheSeed) {
    const auto arena = room();
    EXPECT_EQ(startOf(arena, {}, 1, unplaced(10)), startOf(arena, {}, 2, unplaced(10)));
    for (const auto& [address, pose] : startOf(arena, {}, 3, unplaced(10))) EXPECT_EQ(pose.heading, 0);
}

TEST(RandomStart, AWorldFileAsksForItAndAHeadingGivenIsKept) {
    const auto file = sim::world::parseWorldFile(
        R"({"width": 1000, "height": 700, "robots": [{"address": 1, "heading": 90}, {"address": 2}],
            "placement": {"random": true, "min_spacing": 80, "region": {"x": 0, "y": 0, "width": 500, "height": 700}}})",
        "random.json");
    ASSERT_TRUE(file.placement.random);
    EXPECT_EQ(file.placement.minSpacing, 80);
    ASSERT_TRUE(file.placement.region);
    EXPECT_EQ(file.placement.region->width, 500);
    const auto poses = startOf(file.arena, file.placement, 1, file.robots);
    EXPECT_NEAR(poses.at(1).heading, std::numbers::pi / 2, 1e-6);
    EXPECT_LE(poses.at(2).x, 480);
    EXPECT_EQ(sim::world::parseWorldFile(R"({"width": 100, "height": 100, "placement": {"random": true}})", "d.json")
                  .placement.minSpacing,
              50)
        << "robots 10 mm apart unless told";
}

// Each body a robot touches is named: the wall by its side, an obstacle by its
// index in the world file, another robot by its address.
TEST(Touches, NameTheWallTheObstacleAndTheRobot) {
    auto arena = room(1000, 400);
    arena.obstacles.push_back(cylinder({800, 300}, 30));
    arena.obstacles.push_back(box({700, 200}, 40, 300));
    WorldDriver d(arena);
    d.add(1, {100, 200}, 0);
    d.add(2, {300, 200}, 0);  // its wheels roll as robot 1 pushes it into the box
    d.add(3, {500, 100}, -90);
    d.run({{.address = 1, .left = 40, .right = 40}, {.address = 3, .left = 40, .right = 40}}, 6);
    const auto touches = [&](std::uint16_t a) { return d.state(a).touches; };
    EXPECT_EQ(touches(1), (std::vector<Touch>{{Touch::Kind::Robot, 2}}));
    EXPECT_EQ(touches(2), (std::vector<Touch>{{Touch::Kind::Obstacle, 1}, {Touch::Kind::Robot, 1}}));
    EXPECT_EQ(touches(3), (std::vector<Touch>{{Touch::Kind::Wall, sim::world::kBottomWall}}));
    const auto s = d.state(2);
    EXPECT_TRUE(s.contacts.obstacle && s.contacts.robot && !s.contacts.wall) << "the flags say the same";
}
