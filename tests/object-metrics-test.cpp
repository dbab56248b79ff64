// The metrics of movable objects, fed world snapshots by hand: the cases a
// short run seldom shows (a box turning across half a turn, robots pushing one
// object together, an object gone from the world, a region of two marks).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <numbers>
#include <vector>

#include "records/run-metrics.h"
#include "support/arena-shapes.h"

using nlohmann::json;
using sim::world::Arena;
using sim::world::FloorMark;
using sim::world::ObjectState;
using sim::world::Obstacle;
using sim::world::RobotState;
using sim::world::Snapshot;
using sim::world::Touch;

namespace {

constexpr std::int64_t kStep = 4'000'000;  // ns

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

Arena arena() {
    Arena a;
    a.width = 1000;
    a.height = 700;
    const Obstacle fixed = testsupport::box({900, 600}, 20, 20);
    Obstacle box = fixed, puck = testsupport::cylinder({0, 0}, 15);
    box.movable = puck.movable = true;
    box.mass = puck.mass = 0.01;
    a.obstacles = {fixed, box, puck};
    FloorMark nest = testsupport::rectMark({100, 100}, 100, 100);
    nest.name = "nest";
    FloorMark pen = nest, nest2 = nest, plain = nest;
    pen.center = {500, 500};
    pen.name = "pen";
    nest2.center = {300, 100};
    plain.center = {700, 100};
    plain.name = "";
    a.floor = {nest, pen, nest2, plain};
    return a;
}

// A robot at `address` touching the objects `touching` (their obstacle indices).
RobotState robot(std::uint16_t address, std::vector<int> touching) {
    RobotState r;
    r.address = address;
    r.position = {50.0 * address, 600};
    for (int which : touching) r.touches.push_back({Touch::Kind::Object, which});
    return r;
}

struct Feed {
    sim::records::RunMetrics metrics{arena()};
    std::int64_t now = 0;
    void step(std::vector<ObjectState> objects, std::vector<RobotState> robots = {robot(1, {})}) {
        Snapshot s;
        s.nanoseconds = now;
        s.time = static_cast<double>(now) * 1e-9;
        s.robots = std::move(robots);
        s.objects = std::move(objects);
        metrics.add(s);
        now += kStep;
    }
    json result() const { return json::parse(metrics.json({})); }
};

json object(const json& metrics, std::size_t index) {
    for (const json& o : metrics["objects"]) {
        if (o["object"] == index) return o;
    }
    ADD_FAILURE() << "no object " << index << " in " << metrics["objects"].dump();
    return {};
}

}  // namespace

// Angles come wrapped to a half turn either side: a box turning from 170° to
// -170° turned 20°, not 340°; its end angle is the wrapped one.
TEST(ObjectMetrics, ATurnAcrossHalfATurnCountsTheShortWay) {
    Feed f;
    for (const double degrees : {170.0, 175.0, 179.0, -179.0, -170.0, -175.0}) f.step({{1, {500, 300}, radians(degrees)}});
    const json box = object(f.result(), 1);
    EXPECT_DOUBLE_EQ(box["turned_deg"].get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(box["start"]["angle_deg"].get<double>(), 170.0);
    EXPECT_DOUBLE_EQ(box["end"]["angle_deg"].get<double>(), -175.0);
    EXPECT_EQ(box["type"], "box");
    EXPECT_FALSE(box["moved"]) << "turning on the spot is not moving";
}

// Robots pushing one object together make one push; a gap with no robot on it
// ends it; each robot that ever touched it is named once.
TEST(ObjectMetrics, PushesAreTheObjectsContactsWithAnyRobotMerged) {
    Feed f;
    const ObjectState puck{2, {500, 300}, 0};
    struct Step { std::vector<RobotState> robots; };
    const std::vector<Step> steps = {
        {{robot(5, {}), robot(2, {})}},
        {{robot(5, {2}), robot(2, {})}},   // a push begins
        {{robot(5, {2}), robot(2, {2})}},  // another robot joins: the same push
        {{robot(5, {}), robot(2, {2})}},
        {{robot(5, {}), robot(2, {})}},    // nobody: it ends
        {{robot(5, {2, 1}), robot(2, {})}},  // the next, with the box touched too
        {{robot(5, {}), robot(2, {})}},
    };
    for (const Step& s : steps) f.step({puck, {1, {700, 300}, 0}}, s.robots);
    const json m = f.result();
    EXPECT_EQ(object(m, 2)["contacts"]["robots"], (json{{"count", 2}, {"time_s", 0.016}}));
    EXPECT_EQ(object(m, 2)["pushed_by"], (json{2, 5}));
    EXPECT_EQ(object(m, 1)["contacts"]["robots"], (json{{"count", 1}, {"time_s", 0.004}}));
    EXPECT_EQ(object(m, 1)["pushed_by"], (json{5}));
}

// A robot's touch of a fixed obstacle or a wall, or of an index that is not an
// object, counts for no object.
TEST(ObjectMetrics, OnlyTouchesOfObjectsCount) {
    Feed f;
    RobotState r = robot(1, {});
    r.touches = {{Touch::Kind::Obstacle, 0}, {Touch::Kind::Wall, sim::world::kLeftWall}, {Touch::Kind::Object, 0},
                 {Touch::Kind::Object, 7}, {Touch::Kind::Object, -1}, {Touch::Kind::Robot, 2}};
    for (int i = 0; i < 3; ++i) f.step({{2, {500, 300}, 0}}, {r});
    const json m = f.result();
    EXPECT_EQ(m["objects"].size(), 1u);
    EXPECT_EQ(object(m, 2)["pushed_by"], json::array());
    EXPECT_EQ(object(m, 2)["contacts"]["robots"]["count"], 0);
}

// Where objects end: a region may be several marks of one name, counted once
// each, in the order the file first names them; a mark without a name is none.
TEST(ObjectMetrics, ObjectsInRegionsByTheirCentres) {
    struct Case { const char* what; sim::world::Point end; json in; };
    const Case cases[] = {
        {"in the first nest mark", {100, 100}, {"nest"}},
        {"in the second", {340, 60}, {"nest"}},
        {"on the pen's edge", {550, 450}, {"pen"}},
        {"on the unnamed mark", {700, 100}, json::array()},
        {"just outside the nest", {150.5, 100}, json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f;
        f.step({{1, {600, 300}, 0}, {2, {500, 500}, 0}});
        f.step({{1, c.end, 0}, {2, {500, 500}, 0}});
        const json m = f.result();
        EXPECT_EQ(object(m, 1)["end"]["in"], c.in);
        EXPECT_EQ(object(m, 2)["start"]["in"], (json{"pen"}));
        json expected = {{"nest", c.in == json{"nest"} ? 1 : 0}, {"pen", 1 + (c.in == json{"pen"} ? 1 : 0)}};
        EXPECT_EQ(m["run"]["objects_in"].dump(), expected.dump()) << "keys in the file's order";
        EXPECT_EQ(m["run"]["objects"], 2);
    }
}

// Moved is 5 mm of its centre's path, straight or not; the displacement is
// from start to end.
TEST(ObjectMetrics, MovedIsFiveMillimetresOfPath) {
    struct Case { std::vector<double> xs; bool moved; double distance, displacement; };
    const Case cases[] = {
        {{500, 504.9}, false, 4.9, 4.9},
        {{500, 505}, true, 5, 5},
        {{500, 503, 500, 503}, true, 9, 3},  // pushed to and fro
    };
    for (const Case& c : cases) {
        Feed f;
        for (double x : c.xs) f.step({{1, {x, 300}, 0}});
        const json m = f.result();
        EXPECT_EQ(object(m, 1)["moved"], c.moved);
        EXPECT_DOUBLE_EQ(object(m, 1)["distance_mm"].get<double>(), c.distance);
        EXPECT_DOUBLE_EQ(object(m, 1)["displacement_mm"].get<double>(), c.displacement);
        EXPECT_EQ(m["run"]["objects_moved"], c.moved ? 1 : 0);
    }
}

// An object that leaves the world during the run keeps where it was last, and
// one that comes later starts where it is first seen; a robot still reported
// touching a gone object does not keep it touched.
TEST(ObjectMetrics, ObjectsThatComeAndGo) {
    Feed f;
    f.step({{1, {500, 300}, 0}}, {robot(1, {1})});
    f.step({{1, {520, 300}, 0}}, {robot(1, {1})});
    f.step({{2, {200, 200}, 0}}, {robot(1, {1})});
    f.step({{2, {210, 200}, 0}}, {robot(1, {})});
    const json m = f.result();
    EXPECT_EQ(object(m, 1)["end"]["x_mm"], 520.0);
    EXPECT_EQ(object(m, 1)["contacts"]["robots"], (json{{"count", 1}, {"time_s", 0.004}}));
    EXPECT_EQ(object(m, 2)["start"]["x_mm"], 200.0);
    EXPECT_EQ(object(m, 2)["distance_mm"], 10.0);
    EXPECT_EQ(m["run"]["objects"], 2);
}
