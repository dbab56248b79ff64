// World files: what a good file gives, and the one message each fault gets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "world/world-file.h"
#include "world/world.h"

using namespace sim::world;

namespace {

const char* kGood = R"({
  "name": "test",
  "width": 1200, "height": 800, "floorGrey": 0.8,
  "obstacles": [
    {"type": "box", "x": 300, "y": 200, "width": 100, "height": 50, "angle": 90},
    {"type": "cylinder", "x": 900, "y": 600, "radius": 40},
    {"type": "segment", "from": [100, 700], "to": [400, 700], "thickness": 8}
  ],
  "floor": [
    {"type": "line", "points": [[0, 400], [1200, 400]], "width": 20, "grey": 0.1},
    {"type": "circle", "x": 600, "y": 600, "radius": 50, "grey": 0.3, "name": "nest"},
    {"type": "rect", "x": 600, "y": 200, "width": 80, "height": 40}
  ],
  "chargers": [{"type": "circle", "x": 1100, "y": 100, "radius": 60}],
  "robots": [
    {"address": 4711, "x": 500, "y": 300, "heading": 180, "selector": 3, "tvRemote": 12},
    {"address": 2}
  ]
})";

// Takes the robot objects as comma-separated text without the outer brackets. The 1000 by 700
// arena matters to the expected messages: robots must keep 20 mm from the walls, which gives 20 to
// 980 for x and 20 to 680 for y.
std::string withRobots(const std::string& robots) {
    return R"({"width": 1000, "height": 700, "robots": [)" + robots + "]}";
}
// A valid box comes first, so the obstacle under test has index 1. The messages then show that the
// index is really counted, and a fault in the second entry is not blamed on the first.
std::string withObstacle(const std::string& obstacle) {
    return R"({"width": 1000, "height": 700, "obstacles": [{"type": "box", "x": 1, "y": 1, "width": 1, "height": 1}, )" +
           obstacle + "]}";
}

}  // namespace

TEST(WorldFile, AGoodFileGivesItsArenaAndRobots) {
    const WorldFile f = parseWorldFile(kGood, "good.json");
    const Arena& a = f.arena;
    EXPECT_EQ(a.name, "test");
    EXPECT_EQ(a.width, 1200);
    EXPECT_EQ(a.height, 800);
    EXPECT_DOUBLE_EQ(a.floorGrey, 0.8);
    ASSERT_EQ(a.obstacles.size(), 3u);
    EXPECT_EQ(a.obstacles[0].kind, Obstacle::Kind::Box);
    EXPECT_NEAR(a.obstacles[0].angle, std::numbers::pi / 2, 1e-12) << "degrees in the file, radians here";
    EXPECT_EQ(a.obstacles[1].kind, Obstacle::Kind::Cylinder);
    EXPECT_EQ(a.obstacles[1].radius, 40);
    EXPECT_EQ(a.obstacles[2].kind, Obstacle::Kind::Segment);
    EXPECT_EQ(a.obstacles[2].to.x, 400);
    EXPECT_EQ(a.obstacles[2].thickness, 8);
    ASSERT_EQ(a.floor.size(), 3u);
    EXPECT_EQ(a.floor[0].kind, FloorMark::Kind::Line);
    EXPECT_EQ(a.floor[0].points.size(), 2u);
    EXPECT_EQ(a.floor[0].lineWidth, 20);
    EXPECT_DOUBLE_EQ(a.floor[1].grey, 0.3);
    EXPECT_EQ(a.floor[1].name, "nest") << "a mark may name a region";
    EXPECT_EQ(a.floor[2].name, "");
    EXPECT_DOUBLE_EQ(a.floor[2].grey, 0.0) << "a mark without grey is black";
    ASSERT_EQ(a.chargers.size(), 1u);
    ASSERT_EQ(f.robots.size(), 2u);
    EXPECT_EQ(f.robots[0].address, 4711);
    ASSERT_TRUE(f.robots[0].position);
    EXPECT_EQ(f.robots[0].position->x, 500);
    EXPECT_NEAR(f.robots[0].heading, std::numbers::pi, 1e-12);
    EXPECT_EQ(f.robots[0].selector, 3);
    EXPECT_EQ(f.robots[0].tvRemote, 12);
    EXPECT_FALSE(f.robots[1].position) << "laid out automatically";
}

// Width and height are all that is required. A missing floorGrey means 1.0, and missing lists come
// out empty.
TEST(WorldFile, TheLeastFileIsASize) {
    const WorldFile f = parseWorldFile(R"({"width": 500, "height": 400})", "least.json");
    EXPECT_EQ(f.arena.floorGrey, 1.0);
    EXPECT_TRUE(f.arena.obstacles.empty());
    EXPECT_TRUE(f.robots.empty());
}

TEST(WorldFile, EachFaultGetsOneMessageNamingFilePlaceAndWhat) {
    struct Case { std::string text, message; };
    const Case cases[] = {
        {"{\"width\": 10,\n  \"height\" 5}", "bad.json: line 2, column 12: not valid JSON"},
        {"", "bad.json: line 1, column 1: not valid JSON"},
        {"[1, 2]", "bad.json: top level: must be an object"},
        {R"({"height": 700})", "bad.json: width: is missing"},
        {R"({"width": "wide", "height": 700})", "bad.json: width: must be a number"},
        {R"({"width": -5, "height": 700})", "bad.json: width: must be a positive number"},
        {R"({"width": 1000, "height": 0})", "bad.json: height: must be a positive number"},
        {R"({"width": 99000, "height": 700})", "bad.json: width: must be at most 30000"},
        {R"({"width": 30, "height": 700})", "bad.json: width: must be at least 40 (one robot)"},
        {R"({"width": 1000, "height": 700, "floorGrey": 2})", "bad.json: floorGrey: must be a grey level from 0"},
        {R"({"width": 1000, "height": 700, "colour": 1})", "bad.json: colour: unknown key (expected one of: name, width"},
        {R"({"width": 1000, "height": 700, "obstacles": {}})", "bad.json: obstacles: must be an array"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "y": 2, "radius": 0})"),
         "bad.json: obstacles[1].radius: must be a positive number"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "radius": 3})"), "bad.json: obstacles[1].y: is missing"},
        {withObstacle(R"({"type": "triangle"})"),
         "bad.json: obstacles[1].type: must be \"box\", \"cylinder\" or \"segment\""},
        {withObstacle(R"({"x": 1})"), "bad.json: obstacles[1].type: is missing"},
        {withObstacle(R"({"type": "box", "x": 1, "y": 1, "width": 1, "height": 1, "radius": 2})"),
         "bad.json: obstacles[1].radius: unknown key"},
        {withObstacle(R"({"type": "segment", "from": [1], "to": [2, 3]})"),
         "bad.json: obstacles[1].from: must be a point [x, y] in mm"},
        {withObstacle(R"({"type": "segment", "from": [1, 1], "to": [1, 1]})"),
         "bad.json: obstacles[1].to: must lie at least 1 mm from \"from\""},
        {withObstacle("7"), "bad.json: obstacles[1]: must be an object"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "y": 2, "radius": 5, "movable": 1})"),
         "bad.json: obstacles[1].movable: must be true or false"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "y": 2, "radius": 5, "movable": true})"),
         "bad.json: obstacles[1].mass: is missing"},
        {withObstacle(R"({"type": "box", "x": 1, "y": 2, "width": 5, "height": 5, "movable": true, "mass": 0})"),
         "bad.json: obstacles[1].mass: must be a positive number"},
        {withObstacle(R"({"type": "box", "x": 1, "y": 2, "width": 5, "height": 5, "movable": true, "mass": 1, "friction": -0.1})"),
         "bad.json: obstacles[1].friction: must be a number from 0 to 10"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "y": 2, "radius": 5, "mass": 1})"),
         "bad.json: obstacles[1].mass: belongs to a movable obstacle (\"movable\": true)"},
        {withObstacle(R"({"type": "cylinder", "x": 1, "y": 2, "radius": 5, "movable": false, "friction": 1})"),
         "bad.json: obstacles[1].friction: belongs to a movable obstacle"},
        {withObstacle(R"({"type": "segment", "from": [1, 1], "to": [9, 1], "movable": true})"),
         "bad.json: obstacles[1].movable: unknown key"},
        {R"({"width": 1000, "height": 700, "bodies": {"robotMass": 0}})", "bad.json: bodies.robotMass: must be a positive number"},
        {R"({"width": 1000, "height": 700, "bodies": {"motorForce": "strong"}})", "bad.json: bodies.motorForce: must be a number"},
        {R"({"width": 1000, "height": 700, "bodies": {"rollingResistance": 11}})",
         "bad.json: bodies.rollingResistance: must be a number from 0 to 10"},
        {R"({"width": 1000, "height": 700, "bodies": {"grip": 1}})", "bad.json: bodies.grip: unknown key (expected one of: robotMass"},
        {R"({"width": 1000, "height": 700, "bodies": 3})", "bad.json: bodies: must be an object"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "line", "points": [[0, 0]], "width": 5}]})",
         "bad.json: floor[0].points: must hold at least two points"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "line", "points": [[0, 0], [1, "a"]], "width": 5}]})",
         "bad.json: floor[0].points[1]: must be a point [x, y] in mm"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "circle", "x": 0, "y": 0, "radius": 5, "grey": -1}]})",
         "bad.json: floor[0].grey: must be a grey level"},
        {R"({"width": 1000, "height": 700, "chargers": [{"type": "line", "points": [[0, 0], [1, 1]], "width": 5}]})",
         "bad.json: chargers[0].type: must be \"rect\" or \"circle\""},
        {R"({"width": 1000, "height": 700, "chargers": [{"type": "circle", "x": 0, "y": 0, "radius": 5, "grey": 1}]})",
         "bad.json: chargers[0].grey: unknown key"},
        {R"({"width": 1000, "height": 700, "chargers": [{"type": "circle", "x": 0, "y": 0, "radius": 5, "name": "dock"}]})",
         "bad.json: chargers[0].name: unknown key"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "circle", "x": 0, "y": 0, "radius": 5, "name": 3}]})",
         "bad.json: floor[0].name: must be a string"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "rect", "x": 0, "y": 0, "width": 5, "height": 5, "name": ""}]})",
         "bad.json: floor[0].name: must be a name on one line, without control characters"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "line", "points": [[0, 0], [1, 1]], "width": 5, "name": "a\nb"}]})",
         "bad.json: floor[0].name: must be a name on one line"},
        {withRobots(R"({"address": 70000})"), "bad.json: robots[0].address: must be a whole number from 0 to 65535"},
        {withRobots(R"({"address": 1.5})"), "bad.json: robots[0].address: must be a whole number from 0 to 65535"},
        {withRobots(R"({"x": 100, "y": 100})"), "bad.json: robots[0].address: is missing"},
        {withRobots(R"({"address": 1}, {"address": 1})"), "bad.json: robots[1].address: address 1 is given twice"},
        {withRobots(R"({"address": 1, "x": 100})"), "bad.json: robots[0].y: is missing (give both x and y, or neither)"},
        {withRobots(R"({"address": 1, "x": 990, "y": 100})"),
         "bad.json: robots[0].x: must lie inside the arena, from 20 to 980"},
        {withRobots(R"({"address": 1, "x": 100, "y": 5})"),
         "bad.json: robots[0].y: must lie inside the arena, from 20 to 680"},
        {withRobots(R"({"address": 1, "selector": 256})"), "bad.json: robots[0].selector: must be a whole number from 0 to 255"},
        {withRobots(R"({"address": 1, "heading": "north"})"), "bad.json: robots[0].heading: must be a number"},
        {"{\"width\": 1e400, \"height\": 700}", "bad.json: line 1, column 11: not valid JSON (a number outside the range of a double)"},
        {"{\"width\": 1000,\n \"height\": -1e309}", "bad.json: line 2, column 12: not valid JSON (a number outside"},
        {withObstacle(R"({"type": "cylinder", "x": 1e300, "y": 2, "radius": 5})"),
         "bad.json: obstacles[1].x: must be from -100000 to 100000 (mm)"},
        {withObstacle(R"({"type": "box", "x": 1, "y": -2e5, "width": 1, "height": 1})"), "bad.json: obstacles[1].y: must be from"},
        {withObstacle(R"({"type": "segment", "from": [1, 1], "to": [1, 1e200]})"), "bad.json: obstacles[1].to[1]: must be from"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "line", "points": [[0, 0], [-1e6, 1]], "width": 5}]})",
         "bad.json: floor[0].points[1][0]: must be from"},
        {R"({"width": 1000, "height": 700, "floor": [{"type": "rect", "x": 0, "y": 1e18, "width": 5, "height": 5}]})",
         "bad.json: floor[0].y: must be from"},
        {R"({"width": 1000, "height": 700, "robo\nts": []})",
         R"(bad.json: ["robo\nts"]: unknown key (expected one of: name, width)"},
        {R"({"width": 1000, "height": 700, "obstacles": [{"type": "box", "x": 1, "y": 1, "width": 1, "height": 1, "\u001b[2J": 0}]})",
         R"(bad.json: obstacles[0]["\u001b[2J"]: unknown key)"},
        {R"({"name": "hall\u001b]0;x\u0007", "width": 1000, "height": 700})",
         "bad.json: name: must be one line without control characters"},
        {"{\"width\": 10, \"height\": 10, \"name\": \"a\u0085b\"}", "bad.json: name: must be one line"},
        {"{\"width\": 10,\n \"x\u007f\": 5}", R"(bad.json: ["x\u007f"]: unknown key)"},
        {R"({"width": 1000, "height": 700, "placement": {"min_spacing": 80}})", "bad.json: placement.random: is missing"},
        {R"({"width": 1000, "height": 700, "placement": {"random": 1}})", "bad.json: placement.random: must be true or false"},
        {R"({"width": 1000, "height": 700, "placement": {"random": false, "min_spacing": 80}})",
         "bad.json: placement.min_spacing: needs \"random\": true"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "min_spacing": 30}})",
         "bad.json: placement.min_spacing: must be at least 40 (mm between two robots' centres: they would overlap)"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "min_spacing": -1}})",
         "bad.json: placement.min_spacing: must be a positive number"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "spacing": 80}})",
         "bad.json: placement.spacing: unknown key (expected one of: random, min_spacing, region)"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "region": {"x": 900, "y": 0, "width": 200, "height": 100}}})",
         "bad.json: placement.region: must lie inside the arena (0, 0 to 1000, 700)"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "region": {"x": -1, "y": 0, "width": 100, "height": 100}}})",
         "bad.json: placement.region: must lie inside the arena"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "region": {"x": 0, "y": 0, "width": 30, "height": 100}}})",
         "bad.json: placement.region: must be at least 40 mm wide and high (one robot)"},
        {R"({"width": 1000, "height": 700, "placement": {"random": true, "region": {"x": 0, "y": 0, "width": 100}}})",
         "bad.json: placement.region.height: is missing"},
        {R"({"width": 1000, "height": 700, "placement": true})", "bad.json: placement: must be an object"},
    };
    for (const Case& c : cases) {
        try {
            parseWorldFile(c.text, "bad.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const WorldFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << "got: " << message << "\nfor: " << c.text;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
        }
    }
}

TEST(WorldFile, MovableObstaclesAndTheBodiesFiguresAreRead) {
    const WorldFile f = parseWorldFile(R"({"width": 1000, "height": 700,
        "bodies": {"robotMass": 0.05, "accelerationLimit": 2000, "motorForce": 0.2, "rollingResistance": 0,
                   "lateralGrip": 1.1, "bodyFriction": 0.4},
        "obstacles": [{"type": "cylinder", "x": 100, "y": 200, "radius": 15, "movable": true, "mass": 0.01},
                      {"type": "box", "x": 300, "y": 200, "width": 40, "height": 20, "angle": 90, "movable": true,
                       "mass": 2, "friction": 0.6},
                      {"type": "box", "x": 500, "y": 200, "width": 40, "height": 20, "movable": false}]})",
                                       "good.json");
    const auto& o = f.arena.obstacles;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_TRUE(o[0].movable);
    EXPECT_DOUBLE_EQ(o[0].mass, 0.01);
    EXPECT_DOUBLE_EQ(o[0].friction, 0.3) << "the floor's friction unless given";
    EXPECT_TRUE(o[1].movable);
    EXPECT_DOUBLE_EQ(o[1].mass, 2);
    EXPECT_DOUBLE_EQ(o[1].friction, 0.6);
    EXPECT_FALSE(o[2].movable);
    const BodyFigures& b = f.arena.bodies;
    EXPECT_DOUBLE_EQ(b.robotMass, 0.05);
    EXPECT_DOUBLE_EQ(b.accelerationLimit, 2000);
    EXPECT_DOUBLE_EQ(b.motorForce, 0.2);
    EXPECT_DOUBLE_EQ(b.rollingResistance, 0);
    EXPECT_DOUBLE_EQ(b.lateralGrip, 1.1);
    EXPECT_DOUBLE_EQ(b.bodyFriction, 0.4);
    const BodyFigures standard = parseWorldFile(R"({"width": 1000, "height": 700})", "plain.json").arena.bodies;
    EXPECT_DOUBLE_EQ(standard.motorForce, 0.1);
    EXPECT_DOUBLE_EQ(standard.accelerationLimit, 4000);

    World world(f.arena, {});
    const Snapshot s = world.snapshot();
    ASSERT_EQ(s.objects.size(), 2u) << "one for each movable obstacle";
    EXPECT_EQ(s.objects[0].obstacle, 0u);
    EXPECT_EQ(s.objects[1].obstacle, 1u);
    EXPECT_NEAR(s.objects[1].position.x, 300, 1e-3);
    EXPECT_NEAR(s.objects[1].angle, std::numbers::pi / 2, 1e-6);
    RobotPlacement onThePuck;
    onThePuck.position = Point{110, 200};
    EXPECT_THROW(world.addRobot(onThePuck), std::invalid_argument) << "a robot cannot be laid on an object";
}

// 101 is the smallest number that must be refused.
TEST(WorldFile, MoreThanAHundredRobotsAreRefused) {
    std::string robots;
    // Addresses run from 1 to 101 without repeats, so the complaint about an address given twice
    // cannot come up instead. The std::string is needed because two character pointers cannot be
    // added.
    for (int i = 1; i <= 101; ++i) robots += (i > 1 ? "," : "") + std::string(R"({"address": )") + std::to_string(i) + "}";
    try {
        parseWorldFile(withRobots(robots), "many.json");
        FAIL() << "accepted 101 robots";
    } catch (const WorldFileError& e) {
        // Compares the whole message, unlike the table above, so the count and the limit are both
        // pinned.
        EXPECT_STREQ(e.what(), "many.json: robots: holds 101 robots; at most 100 fit the radio link");
    }
}

TEST(WorldFile, AMissingFileIsNamed) {
    try {
        loadWorldFile("/nonexistent/world.json");
        FAIL();
    } catch (const WorldFileError& e) {
        // The last part is the system's own text for ENOENT, so the cause comes from the failed
        // open and not from a fixed phrase.
        EXPECT_STREQ(e.what(), "/nonexistent/world.json: cannot be read: No such file or directory");
    }
}

// Angles of any size are whole turns plus a remainder; none overflows on the way to radians.
TEST(WorldFile, HugeAnglesAreTakenModuloWholeTurns) {
    // 1e308 is close to the largest double, about 1.8e308. Multiplied by pi it would already be
    // infinite, so the whole turns have to come off before such a step.
    const WorldFile f = parseWorldFile(withObstacle(R"({"type": "box", "x": 500, "y": 300, "width": 100, "height": 50,
                                                       "angle": 1e308})"),
                                       "angles.json");
    const double angle = f.arena.obstacles[1].angle;
    EXPECT_TRUE(std::isfinite(angle));
    // The bound is on the absolute value, so a remainder of either sign within one turn is
    // accepted.
    EXPECT_LT(std::fabs(angle), 2 * std::numbers::pi);
    EXPECT_NO_THROW(World(f.arena, {})) << "the world takes what the file gave";
    const WorldFile g = parseWorldFile(withRobots(R"({"address": 1, "heading": -1e308}, {"address": 2, "heading": 450})"),
                                       "headings.json");
    EXPECT_TRUE(std::isfinite(g.robots[0].heading));
    // 450 degrees is one turn plus 90, which leaves pi / 2.
    EXPECT_NEAR(g.robots[1].heading, std::numbers::pi / 2, 1e-12);
}

// What is not a world file is told apart from a broken one, and an endless
// device is not read to its end.
TEST(WorldFile, FoldersAndEndlessFilesAreRefusedByWhatTheyAre) {
    struct Case { const char* path; const char* message; };
    // /dev/zero has no end and reports no useful size, so the limit of 1 MiB has to be applied
    // while reading. A loader that read to the end first would hang here or run out of memory.
    for (const Case c : {Case{"/tmp", "/tmp: is a folder, not a world file"},
                         Case{"/dev/zero", "/dev/zero: is larger than 1 MiB, too large for a world file"}}) {
        try {
            loadWorldFile(c.path);
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const WorldFileError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(WorldFile, TheShippedWorldsLoadAndHoldTheirRobots) {
    struct Case { const char* file; int robots; };
    for (const Case c : {Case{"default.json", 4}, Case{"swarm.json", 100}, Case{"foraging.json", 8}}) {
        SCOPED_TRACE(c.file);
        const WorldFile f = loadWorldFile(std::string(WORLDS_DIR) + "/" + c.file);
        EXPECT_FALSE(f.arena.obstacles.empty());
        EXPECT_FALSE(f.arena.floor.empty()) << "a dark line or spot";
        World world(f.arena, {});
        for (const auto& r : f.robots) world.addRobot(r);
        for (int address = 1000; static_cast<int>(world.robotCount()) < c.robots; ++address) {
            RobotPlacement p;
            p.address = static_cast<std::uint16_t>(address);
            world.addRobot(p);
        }
        const Snapshot s = world.snapshot();
        for (std::size_t i = 0; i < s.robots.size(); ++i) {
            for (std::size_t j = i + 1; j < s.robots.size(); ++j) {
                const double gap = std::hypot(s.robots[i].position.x - s.robots[j].position.x,
                                              s.robots[i].position.y - s.robots[j].position.y);
                EXPECT_GE(gap, 40) << s.robots[i].address << " and " << s.robots[j].address;
            }
        }
        world.step(0.1);
        for (const auto& r : world.snapshot().robots) EXPECT_FALSE(r.touching) << "laid out clear of walls and obstacles";
    }
}
