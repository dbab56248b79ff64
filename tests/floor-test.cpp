// The floor under a point: marks over the arena's grey, later marks on top, and charger zones.
#include <gtest/gtest.h>

#include "support/arena-shapes.h"
#include "world/floor.h"

using namespace sim::world;

using testsupport::circleMark;
using testsupport::lineMark;
using testsupport::rectMark;

TEST(Floor, GreyUnderAPoint) {
    Arena a;
    a.width = 1000;
    a.height = 1000;
    a.floorGrey = 0.9;
    // The rectangle is given by its centre, so it covers x 400 to 600 and y 450 to 550.
    a.floor.push_back(rectMark({500, 500}, 200, 100, 0.5));
    a.floor.push_back(circleMark({500, 500}, 20, 0.2));                           // on top of the rect
    a.floor.push_back(lineMark({{100, 100}, {300, 100}, {300, 300}}, 10, 0.0));  // an L-shaped line
    struct Case { Point p; double grey; };
    // The line is 10 wide, so it reaches 5 to each side: y = 104 is on it and 106 is not. It also
    // runs past its end points: (303, 303) is about 4.2 from the last one and still on it, (305,
    // 305) is about 7.1 away and off.
    for (const Case c : {Case{{10, 10}, 0.9}, Case{{599, 549}, 0.5}, Case{{601, 500}, 0.9}, Case{{500, 551}, 0.9},
                         Case{{510, 510}, 0.2}, Case{{200, 104}, 0.0}, Case{{200, 106}, 0.9}, Case{{304, 200}, 0.0},
                         Case{{296, 200}, 0.0}, Case{{306, 200}, 0.9}, Case{{303, 303}, 0.0}, Case{{305, 305}, 0.9},
                         Case{{96, 100}, 0.0}, Case{{94, 100}, 0.9}}) {
        EXPECT_DOUBLE_EQ(floorGreyAt(a, c.p), c.grey) << c.p.x << ", " << c.p.y;
    }
}

TEST(Floor, ChargerZones) {
    Arena a;
    a.width = 1000;
    a.height = 1000;
    EXPECT_FALSE(onCharger(a, {50, 50})) << "no charger at all";
    a.chargers.push_back(rectMark({50, 50}, 100, 100, 0));
    a.chargers.push_back(circleMark({900, 900}, 50, 0));
    EXPECT_TRUE(onCharger(a, {99, 99}));
    EXPECT_FALSE(onCharger(a, {101, 50}));
    // The circle's 50 is a radius: (930, 930) is about 42 from the centre, (940, 940) about 57.
    EXPECT_TRUE(onCharger(a, {930, 930}));
    EXPECT_FALSE(onCharger(a, {940, 940}));
}
