// The picture of a run: paths gathered from snapshots and drawn as SVG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>

#include "views/palette.h"
#include "views/svg-writer.h"
#include "views/trace.h"
#include "support/arena-shapes.h"

using namespace sim::views;
using sim::world::Arena;
using sim::world::RobotState;
using sim::world::Snapshot;

namespace {

RobotState robot(std::uint16_t address, double x, double y, std::uint8_t red = 0, std::uint8_t green = 0,
                 std::uint8_t blue = 0) {
    RobotState r;
    r.address = address;
    r.position = {x, y};
    r.red = red;
    r.green = green;
    r.blue = blue;
    return r;
}

// The brackets in the name let a test see that text is escaped. The height of 600 is what turns an
// arena y of 100 into 500 in the picture.
Arena smallArena() {
    Arena a;
    a.name = "test <room>";
    a.width = 1000;
    a.height = 600;
    return a;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count as well: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(LedColour, KeepsTheHueAtFullBrightnessAndGivesUnlitRobotsANeutralColour) {
    EXPECT_EQ(ledColour(10, 0, 0), (Rgb{255, 0, 0}));
    // The strongest channel is scaled to 255 and the others by the same factor: 25 * 255 / 50 =
    // 127.5, rounded up to 128.
    EXPECT_EQ(ledColour(50, 25, 0), (Rgb{255, 128, 0}));
    EXPECT_EQ(ledColour(100, 100, 100), (Rgb{255, 255, 255}));
    EXPECT_EQ(ledColour(0, 0, 0), kUnlitColour);
    EXPECT_EQ(hexColour(Rgb{255, 16, 0}), "#ff1000");
}

TEST(Trace, KeepsASampleWhenTheRobotMovedOrItsColourChanged) {
    // The first argument is the smallest movement worth a sample: below, 0.5 is passed over and 3
    // is kept.
    Trace trace(2.0);
    trace.record({0.0, {robot(1, 100, 100), robot(2, 500, 300)}});
    trace.record({0.1, {robot(1, 100.5, 100), robot(2, 500, 300)}});        // too small a step
    trace.record({0.2, {robot(1, 103, 100), robot(2, 500, 300, 0, 50, 0)}});  // moved; colour changed
    const auto robots = trace.robots();
    ASSERT_EQ(robots.size(), 2u);
    EXPECT_EQ(robots[0]->address, 1);
    EXPECT_EQ(robots[0]->samples.size(), 2u);
    EXPECT_DOUBLE_EQ(robots[0]->last.position.x, 103);
    // This robot stands still in all three snapshots, so its second sample can come only from the
    // colour change.
    EXPECT_EQ(robots[1]->samples.size(), 2u);
    EXPECT_EQ(robots[1]->samples.back().colour, (Rgb{0, 255, 0}));
    // The end time is that of the newest snapshot, which the picture later prints as the simulated
    // time.
    EXPECT_DOUBLE_EQ(trace.endTime(), 0.2);
}

TEST(Trace, AStillRobotKeepsOneSampleAndItsLatestPose) {
    Trace trace;
    for (int i = 0; i < 1000; ++i) {
        RobotState r = robot(7, 200, 200);
        // Only the heading changes, from 0 to 0.999; that must not add samples, yet the last pose
        // has to follow it.
        r.heading = i * 0.001;
        trace.record({i * 0.01, {r}});
    }
    const auto robots = trace.robots();
    ASSERT_EQ(robots.size(), 1u);
    EXPECT_EQ(robots[0]->samples.size(), 1u);
    EXPECT_NEAR(robots[0]->last.heading, 0.999, 1e-9);
}

TEST(Trace, ALongPathIsThinnedButKeepsItsEndsAndColourChanges) {
    const std::size_t cap = 100;
    Trace trace(1.0, cap);
    for (int i = 0; i < 5000; ++i) {
        // i / 1000 runs from 0 to 4, so the path is blue, red, blue, red, blue: the four changes
        // counted at the end.
        const bool red = (i / 1000) % 2 == 1;
        // Every step turns, so no stretch can be merged as straight and the cap alone has to limit
        // the 5000 points.
        trace.record({i * 0.01, {robot(3, i * 5.0, (i % 2) * 10.0, red ? 100 : 0, 0, red ? 0 : 100)}});  // a zigzag
    }
    const RobotTrace& r = *trace.robots()[0];
    EXPECT_LE(r.samples.size(), cap);
    // The lower bound guards against thinning that meets the cap by throwing nearly everything
    // away.
    EXPECT_GT(r.samples.size(), cap / 4);
    EXPECT_DOUBLE_EQ(r.samples.front().position.x, 0);
    // The end point, x = 24995, is held apart from the samples and so does not depend on which of
    // them survive the thinning.
    EXPECT_DOUBLE_EQ(r.last.position.x, 4999 * 5.0);
    int changes = 0;
    for (std::size_t i = 1; i < r.samples.size(); ++i) changes += !(r.samples[i].colour == r.samples[i - 1].colour);
    EXPECT_EQ(changes, 4);
}

// The largest distance of a point from the polyline through the kept samples.
double strayFrom(const std::vector<TraceSample>& kept, sim::world::Point p) {
    // The result is the distance to the nearest segment; with fewer than two kept samples there is
    // no segment and it stays at this large start value.
    double best = 1e9;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const auto a = kept[i].position, b = kept[i + 1].position;
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        // The clamp measures to the segment and not to its endless line: for (0,0) to (10,0) and
        // the point (12,0), t = 1.2 becomes 1 and the distance is 2. Two equal samples give l2 =
        // 0, where t = 0 avoids a division by zero.
        const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

TEST(Trace, StraightStretchesBecomeOneSegmentAndCurvesStayWithinHalfAMillimetre) {
    Trace trace(2.0);
    std::vector<sim::world::Point> truth;
    for (int i = 0; i <= 300; ++i) {  // 600 mm straight on, then a quarter circle of radius 200 mm
        // The arc has its centre at (700, 300) and runs from (700, 100) to (900, 300). Its steps
        // are 200 * 1.5708 / 150 = 2.09 mm, just over the 2.0 given to the trace, so spacing alone
        // would not thin it.
        const sim::world::Point p = i <= 150 ? sim::world::Point{100.0 + 4 * i, 100}
                                             : sim::world::Point{700 + 200 * std::sin((i - 150) / 150.0 * 1.5708),
                                                                 300 - 200 * std::cos((i - 150) / 150.0 * 1.5708)};
        truth.push_back(p);
        trace.record({i * 0.02, {robot(9, p.x, p.y)}});
    }
    const RobotTrace& r = *trace.robots()[0];
    std::vector<TraceSample> kept = r.samples;
    // The newest pose may lie beyond the last sample; without it the final points would be
    // measured against a path that stops short.
    kept.push_back(r.last);
    // 301 points were recorded, so this holds only if straight runs and gentle bends are merged.
    EXPECT_LT(r.samples.size(), 60u);
    double worst = 0;
    for (const auto& p : truth) worst = std::max(worst, strayFrom(kept, p));
    // The small extra allows for rounding in the distance calculation.
    EXPECT_LE(worst, 0.5 + 1e-9);
    EXPECT_DOUBLE_EQ(r.samples.front().position.x, 100);
    // The corner where the curve begins is kept exactly: the first 150 steps are one or few segments.
    std::size_t onTheStraight = 0;
    // Adds 1 for each sample that lies on the straight, leaving out its end at x = 700, where the
    // curve starts.
    for (const auto& s : r.samples) onTheStraight += s.position.y == 100 && s.position.x < 700;
    EXPECT_LE(onTheStraight, 4u);
}

TEST(Trace, AColourThatChangesAllTheTimeStillStaysBounded) {
    Trace trace(1.0, 64);
    // Each snapshot changes the colour, and a colour change normally keeps a sample; the cap of 64
    // has to win even over those, although the robot does not move.
    for (int i = 0; i < 3000; ++i) trace.record({i * 0.01, {robot(3, 0, 0, i % 2 ? 100 : 0, 0, 0)}});
    EXPECT_LE(trace.robots()[0]->samples.size(), 64u);
}

TEST(SvgWriter, OneGroupPerRobotWithAStrokePerColourStretch) {
    Trace trace;
    for (int i = 0; i <= 20; ++i) {
        // The colour switches halfway, at i = 10, so robot 4711 has an unlit stretch and a red one
        // while robot 5 stays unlit.
        const std::uint8_t red = i >= 10 ? 80 : 0;
        trace.record({i * 0.1, {robot(4711, 100 + i * 10, 300, red, 0, 0), robot(5, 800, 100 + i * 5)}});
    }
    const std::string svg = renderSvg(smallArena(), trace);
    EXPECT_EQ(count(svg, "class=\"robot-path\""), 2u);
    EXPECT_EQ(count(svg, "data-address=\"4711\""), 3u);  // its path, start pose and end pose
    EXPECT_NE(svg.find(hexColour(kUnlitColour)), std::string::npos);
    // Red at level 80 alone is drawn at full brightness, hence ff and not the level itself.
    EXPECT_NE(svg.find("stroke=\"#ff0000\""), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"start-pose\""), 2u);
    EXPECT_EQ(count(svg, "class=\"end-pose\""), 2u);
    EXPECT_NE(svg.find("2.0 s simulated · 2 robots"), std::string::npos);
    EXPECT_NE(svg.find("test &lt;room&gt;"), std::string::npos);  // escaped
    EXPECT_EQ(svg.find("<room>"), std::string::npos);
    // y grows upwards in the arena and downwards in the picture.
    EXPECT_NE(svg.find("M100,300"), std::string::npos);
    // With a height of 600, y = 100 becomes 500. The other robot's y = 300 maps to itself and
    // would not show the flip.
    EXPECT_NE(svg.find("M800,500"), std::string::npos);
}

TEST(SvgWriter, DrawsEveryKindOfObstacleFloorMarkAndCharger) {
    Arena a = smallArena();
    // acos(-1) / 2 is a quarter turn. As the picture's y axis points down, the 90 degrees appear
    // as -90 in the rotation, about a centre whose y = 300 stays 300.
    a.obstacles = {testsupport::box({300, 300}, 100, 50, std::acos(-1.0) / 2), testsupport::cylinder({600, 200}, 40),
                   testsupport::segment({100, 500}, {400, 500}, 10)};
    a.floor = {testsupport::lineMark({{100, 100}, {900, 100}}, 30, 0)};
    a.chargers = {testsupport::rectMark({900, 500}, 100, 100)};
    const std::string svg = renderSvg(a, Trace{});
    EXPECT_NE(svg.find("transform=\"rotate(-90 300,300)\""), std::string::npos);
    EXPECT_NE(svg.find("r=\"40\""), std::string::npos);
    EXPECT_NE(svg.find("stroke-width=\"10\" stroke-linecap=\"square\""), std::string::npos);
    // The mark lies at y = 100 in the arena, so it is drawn at 600 - 100 = 500.
    EXPECT_NE(svg.find("points=\"100,500 900,500\""), std::string::npos);
    EXPECT_NE(svg.find(">charger</text>"), std::string::npos);
    // A trace without any snapshot must still give a complete picture, with zero time and zero
    // robots.
    EXPECT_NE(svg.find("0.0 s simulated · 0 robots"), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"robot-path\""), 0u);
}

// The strokes of one robot's path group, in order.
std::vector<std::string> pathStrokes(const std::string& svg, std::uint16_t address) {
    const std::string open = "<g class=\"robot-path\" data-address=\"" + std::to_string(address) + "\">";
    // The group is taken to end at the first closing tag, so it must not hold nested groups. If
    // the address has no group, begin is npos and substr throws instead of an empty list being
    // returned.
    const std::size_t begin = svg.find(open), end = svg.find("</g>", begin);
    const std::string group = svg.substr(begin, end - begin);
    std::vector<std::string> strokes;
    // Relies on stroke being the first attribute of each path and on lower-case hex digits, as
    // hexColour writes them.
    const std::regex stroke("<path stroke=\"(#[0-9a-f]{6})\"");
    for (auto it = std::sregex_iterator(group.begin(), group.end(), stroke); it != std::sregex_iterator(); ++it)
        strokes.push_back((*it)[1]);
    return strokes;
}

TEST(SvgWriter, PathsColouredByRobotByLedOrByTimeEachWithATitle) {
    Trace few, swarm;
    for (int i = 0; i <= 20; ++i) {
        const std::uint8_t red = i >= 10 ? 80 : 0;
        few.record({i * 0.1, {robot(7, 100 + i * 10, 300, red, 0, 0), robot(8, 800, 100 + i * 5)}});
        Snapshot s{i * 0.1, {}};
        // Ten robots side by side, all moving along y, with the same colour change as in the small
        // trace. Robot 7 is in both traces, so one address serves every case below.
        for (std::uint16_t a = 1; a <= 10; ++a) s.robots.push_back(robot(a, 50 + a * 80, 100 + i * 10, red, 0, 0));
        swarm.record(s);
    }
    const std::string led = hexColour(ledColour(80, 0, 0)), unlit = hexColour(kUnlitColour);
    const std::string own = hexColour(robotColour(7));
    // The traces are held by reference and must outlive the table of cases.
    struct Case {
        const Trace& trace;
        PathColour colour;
        std::vector<std::string> strokes;  // of robot 7
    };
    // Automatic must pick the LED for two robots and one colour per robot for ten; where between
    // them it switches is not fixed here.
    const Case cases[] = {
        {few, PathColour::Automatic, {unlit, led}},  // a few robots: the LED
        {few, PathColour::Led, {unlit, led}},
        {few, PathColour::Robot, {own}},
        {swarm, PathColour::Automatic, {own}},       // a swarm: one colour per robot
        {swarm, PathColour::Led, {unlit, led}},
    };
    for (const Case& c : cases) {
        const std::string svg = renderSvg(smallArena(), c.trace, c.colour);
        EXPECT_EQ(pathStrokes(svg, 7), c.strokes) << static_cast<int>(c.colour);
        // The title has to follow the group's opening tag directly, line break included.
        EXPECT_NE(svg.find("data-address=\"7\">\n<title>robot 7</title>"), std::string::npos);
    }
    // Neighbouring addresses must not share a colour, or two robots could not be told apart.
    EXPECT_NE(hexColour(robotColour(7)), hexColour(robotColour(8)));
    // By time: from the first colour of the scale to the last, in order.
    const auto strokes = pathStrokes(renderSvg(smallArena(), few, PathColour::Time), 7);
    ASSERT_GE(strokes.size(), 2u);  // a straight path keeps few samples: start, colour change, end
    // timeColour takes the share of the run that has passed, 0 at the start and 1 at the end.
    EXPECT_EQ(strokes.front(), hexColour(timeColour(0)));
    EXPECT_EQ(strokes.back(), hexColour(timeColour(1)));
    // A set drops duplicates, so equal sizes mean that no colour of the time scale was used twice.
    EXPECT_EQ(std::set<std::string>(strokes.begin(), strokes.end()).size(), strokes.size());
    // A swarm's paths are thinner and translucent.
    const std::string swarmSvg = renderSvg(smallArena(), swarm), fewSvg = renderSvg(smallArena(), few);
    // The whole opening tag is compared, so a change in the order of its attributes also fails
    // here.
    EXPECT_NE(swarmSvg.find("<g id=\"paths\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
                            "stroke-opacity=\"0.7\">"), std::string::npos);
    EXPECT_NE(swarmSvg.find("stroke-width=\"2.5\" d="), std::string::npos);
    // The small picture must lack what the swarm has; together with the widths 5 and 2.5 this
    // shows that the style depends on the number of robots.
    EXPECT_EQ(fewSvg.find("stroke-opacity=\"0.7\""), std::string::npos);
    EXPECT_NE(fewSvg.find("stroke-width=\"5\" d="), std::string::npos);
}

TEST(SvgWriter, FloorMarksAreLighterThanObstaclesAndNamedInTheLegend) {
    Arena a = smallArena();
    sim::world::FloorMark line;
    line.kind = sim::world::FloorMark::Kind::Line;
    line.points = {{100, 100}, {900, 100}};
    line.lineWidth = 30;
    line.grey = 0;  // black
    a.floor = {line};
    const std::string svg = renderSvg(a, Trace{});
    // Adds the three channels as a plain measure of lightness: "#ff1000" gives 255 + 16 + 0 = 271.
    auto brightness = [](const std::string& hex) {
        return std::stoi(hex.substr(1, 2), nullptr, 16) + std::stoi(hex.substr(3, 2), nullptr, 16) +
               std::stoi(hex.substr(5, 2), nullptr, 16);
    };
    // Even a black mark, the darkest there is, has to be drawn lighter than obstacles and walls,
    // so that a line on the floor does not look like something to bump into.
    EXPECT_GT(brightness(markColour(0)), brightness(kObstacleColour));
    EXPECT_GT(brightness(markColour(0)), brightness(kWallColour));
    EXPECT_NE(svg.find("stroke=\"" + markColour(0) + "\" stroke-width=\"30\""), std::string::npos);
    EXPECT_NE(svg.find(">floor mark</text>"), std::string::npos);
    // The legend lists a floor mark only when the arena has one.
    EXPECT_EQ(renderSvg(smallArena(), Trace{}).find(">floor mark</text>"), std::string::npos);  // none, no key
}

namespace {

// An arena with a fixed box and, when asked, a movable puck and box.
Arena arenaWith(bool fixed, bool objects) {
    Arena a = smallArena();
    sim::world::Obstacle box = testsupport::box({800, 300}, 40, 40);
    if (fixed) a.obstacles.push_back(box);
    if (objects) {
        sim::world::Obstacle puck = testsupport::cylinder({300, 300}, 15);
        puck.movable = box.movable = true;
        puck.mass = box.mass = 0.01;
        box.center = {500, 100};
        a.obstacles.push_back(puck);
        a.obstacles.push_back(box);
    }
    return a;
}

// Two samples of a robot, the puck moved by `pushed` mm; the box stays.
Trace pushTrace(const Arena& a, double pushed) {
    Trace trace;
    const std::size_t puck = a.obstacles.size() - 2, box = puck + 1;
    for (int i = 0; i <= 10; ++i) {
        Snapshot s{0.1 * i, {robot(1, 100 + 10.0 * i, 300)}};
        s.objects = {{puck, {300 + pushed * i / 10, 300}, 0}, {box, {500, 100}, 0}};
        trace.record(s);
    }
    return trace;
}

std::string keyText(const std::string& svg) {
    const std::size_t legend = svg.find("<g id=\"legend\"");
    return legend == std::string::npos ? std::string() : svg.substr(legend);
}

double viewHeight(const std::string& svg) {
    std::smatch m;
    const std::regex box("viewBox=\"[-0-9.]+ [-0-9.]+ [0-9.]+ ([0-9.]+)\"");
    return std::regex_search(svg, m, box) ? std::stod(m[1]) : 0;
}

}  // namespace

// The key names fixed obstacles apart from movable objects, and an object's
// start and path only when there are objects and one was pushed; an entry that
// would run into the scale bar starts a second row, and the picture grows to hold it.
TEST(SvgWriter, TheKeyShowsObstaclesAndMovableObjectsApart) {
    struct Case { const char* what; bool fixed, objects; double pushed; std::vector<std::string> shown, absent; };
    const Case cases[] = {
        {"fixed obstacles only", true, false, 0, {">obstacle</text>"}, {"movable object", "where it started", "where it was pushed"}},
        {"objects only, none pushed", false, true, 0, {">movable object, where it ended</text>", ">where it started</text>"},
         {">obstacle</text>", "where it was pushed", "class=\"object-path\""}},
        {"both, the puck pushed", true, true, 200,
         {">obstacle</text>", ">movable object, where it ended</text>", ">where it was pushed</text>",
          "<polyline class=\"object-path\" data-object=\"1\" points=\"300,300 500,300\""},
         {"data-object=\"2\" points"}},
        {"a push too short to draw", true, true, 1.5, {">movable object, where it ended</text>"}, {"where it was pushed", "object-path"}},
    };
    const double plain = viewHeight(renderSvg(smallArena(), Trace{}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Arena a = arenaWith(c.fixed, c.objects);
        const std::string svg = renderSvg(a, c.objects ? pushTrace(a, c.pushed) : Trace{});
        for (const std::string& s : c.shown) EXPECT_NE(svg.find(s), std::string::npos) << s;
        for (const std::string& s : c.absent) EXPECT_EQ(svg.find(s), std::string::npos) << s;
        // The key wraps: objects' entries do not fit beside the paths' in a 1000 mm arena.
        const std::string key = keyText(svg);
        std::set<std::string> rows;
        const std::regex text("<text x=\"[0-9.]+\" y=\"([0-9.]+)\">");
        for (std::sregex_iterator it(key.begin(), key.end(), text), end; it != end; ++it) {
            rows.insert((*it)[1]);
        }
        const std::size_t keyRows = rows.size();
        EXPECT_EQ(keyRows, c.objects ? 2u : 1u);
        EXPECT_NEAR(viewHeight(svg) - plain, (keyRows - 1) * 1.5 * 19, 0.1) << "room for each row";
    }
}

// A region the world file names carries its name in the picture.
TEST(SvgWriter, ANamedRegionIsLabelled) {
    Arena a = smallArena();
    sim::world::FloorMark nest = testsupport::circleMark({200, 400}, 100, 0.4);
    nest.name = "nest <1>";
    a.floor = {nest};
    EXPECT_NE(renderSvg(a, Trace{}).find("<text class=\"region\" x=\"200\" y=\"206\""), std::string::npos);
    EXPECT_NE(renderSvg(a, Trace{}).find(">nest &lt;1&gt;</text>"), std::string::npos);
    a.floor[0].name = "";
    EXPECT_EQ(renderSvg(a, Trace{}).find("class=\"region\""), std::string::npos);
}
