// Frames of the live view, read back as the screen a terminal would show.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "views/terminal-frame.h"
#include "support/arena-shapes.h"

using namespace sim::views;
using sim::world::Arena;
using sim::world::RobotState;
using sim::world::Snapshot;

namespace {

// A tiny terminal: applies cursor positioning, drops colour escapes, keeps glyphs.
struct Grid {
    // One UTF-8 glyph per cell, indexed by zero-based row and column. A cell the frame never
    // writes to stays a space.
    std::vector<std::vector<std::string>> cells;
    int cursorRow = 0, cursorColumn = 0;

    // Replays the text from left to right. An escape sequence is consumed whole and only an H
    // moves the cursor; any other character fills one cell and moves one column on. There is no
    // wrapping at the right edge.
    Grid(const std::string& text, int rows, int columns)
        : cells(rows, std::vector<std::string>(columns, " ")) {
        int r = 0, c = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '\x1b') {
                // Parameters start two bytes after the escape byte, past the bracket, and run to
                // the first byte from 0x40 to 0x7E. "ESC[3;7H" gives the parameters "3;7" and the
                // final byte H, so r becomes 2 and c becomes 6.
                std::size_t end = i + 2;
                while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
                const std::string params = text.substr(i + 2, end - i - 2);
                if (text[end] == 'H') {
                    // An H without parameters leaves both at 1, the top left corner, because
                    // sscanf then assigns nothing.
                    int row = 1, column = 1;
                    std::sscanf(params.c_str(), "%d;%d", &row, &column);
                    r = row - 1;
                    c = column - 1;
                }
                i = end + 1;
                continue;
            }
            // The lead byte tells how many bytes the glyph has: "┌" starts with 0xE2, so three
            // bytes go into one cell.
            std::size_t length = 1;
            const auto b = static_cast<unsigned char>(text[i]);
            if (b >= 0xF0) length = 4;
            else if (b >= 0xE0) length = 3;
            else if (b >= 0xC0) length = 2;
            // A glyph beyond the grid is dropped, but the column still advances.
            if (r < rows && c < columns) cells[r][c] = text.substr(i, length);
            ++c;
            i += length;
        }
        cursorRow = r;
        cursorColumn = c;
    }
    // Joins the cells' bytes, so positions in the result count bytes and equal columns only as
    // long as the glyphs before them are ASCII.
    std::string row(int r) const {
        std::string s;
        for (const auto& cell : cells[r]) s += cell;
        return s;
    }
    // Scans row by row from the top, each from the left, and returns the first match. Without a
    // match it returns -1 and leaves column as it was.
    int find(const std::string& glyph, int& column) const {
        for (int r = 0; r < static_cast<int>(cells.size()); ++r)
            for (int c = 0; c < static_cast<int>(cells[r].size()); ++c)
                if (cells[r][c] == glyph) {
                    column = c;
                    return r;
                }
        return -1;
    }
};

Arena room() {
    Arena a;
    a.name = "room";
    a.width = 1000;
    a.height = 500;
    a.obstacles = {testsupport::cylinder({500, 250}, 60)};
    return a;
}

// The heading is in radians: 0 points along +x and pi/2 along +y.
RobotState robot(std::uint16_t address, double x, double y, double heading) {
    RobotState r;
    r.address = address;
    r.position = {x, y};
    r.heading = heading;
    r.green = 50;
    return r;
}

}  // namespace

TEST(TerminalFrame, DrawsTheWallsTheObstacleTheRobotsAndTheTime) {
    const Arena arena = room();
    const Snapshot snapshot{12.34, {robot(4711, 100, 400, 0), robot(2, 900, 100, std::acos(-1.0) / 2)}};
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    in.replyRates = {{4711, 49.5}, {2, 0}};
    in.mode = "lockstep";
    in.rows = 30;
    in.columns = 100;
    in.stripLines = {"hello", "Insert the robot address: "};
    // The prompt is 26 characters long, so this puts the cursor just behind its trailing space.
    in.stripCursor = 26;
    const Frame frame = renderFrame(in);
    const Grid grid(frame.text, in.rows, in.columns);

    EXPECT_NE(grid.row(0).find("t = 12.3 s"), std::string::npos);
    EXPECT_NE(grid.row(0).find("2 robots"), std::string::npos);
    EXPECT_NE(grid.row(0).find("lockstep"), std::string::npos);
    int column = 0;
    // Row 0 holds the status line, so the arena's border starts on row 1.
    EXPECT_EQ(grid.find("┌", column), 1);
    EXPECT_EQ(column, 0);
    int right = 0;
    const int bottom = grid.find("┘", right);
    // A missing corner gives -1; stopping here keeps it out of the ratio and the comparisons
    // below.
    ASSERT_GT(bottom, 1);
    // The arena keeps its shape: twice as wide as high, with cells twice as tall as wide.
    const double ratio = static_cast<double>(right - 1) / (bottom - 2);
    // The borders take columns 0 and right and rows 1 and bottom, which leaves right - 1 columns
    // by bottom - 2 rows inside. 1000 by 500 is 2:1, doubled by the cell shape to 4, as with 60
    // columns by 15 rows. The tolerance absorbs rounding to whole cells.
    EXPECT_NEAR(ratio, 4.0, 0.6);
    // Robot 4711 heads along +x near the top left; robot 2 heads up near the bottom right.
    int c1 = 0, c2 = 0;
    // World y grows upwards and rows grow downwards, so the robot at y = 400 must land above the
    // one at y = 100.
    const int r1 = grid.find("→", c1), r2 = grid.find("↑", c2);
    ASSERT_GT(r1, 0);
    ASSERT_GT(r2, 0);
    EXPECT_LT(r1, r2);
    EXPECT_LT(c1, c2);
    EXPECT_LT(c1, right / 4);
    // The pillar in the middle.
    int cp = 0;
    // This finds the first cell of the pillar's top row, not its centre, hence the tolerances in
    // the checks.
    const int rp = grid.find("█", cp);
    EXPECT_NEAR(cp, right / 2, 4);
    EXPECT_NEAR(rp, (1 + bottom) / 2, 2);
    // The robot list with reply rates.
    bool listed = false;
    for (int r = 1; r < bottom; ++r) listed = listed || grid.row(r).find(" 4711     49.5") != std::string::npos;
    EXPECT_TRUE(listed);
    // The strip at the bottom fills from its top as a terminal does; the cursor follows the prompt.
    const int stripTop = in.rows - stripHeight(in.rows);
    EXPECT_NE(grid.row(stripTop - 1).find("program"), std::string::npos);
    EXPECT_GT(stripTop - 1, bottom);
    EXPECT_EQ(grid.row(stripTop).substr(0, 5), "hello");
    EXPECT_EQ(grid.row(stripTop + 1).substr(0, 26), "Insert the robot address: ");
    // The frame's cursor counts from 1 and the grid from 0: the prompt's row stripTop + 1 becomes
    // stripTop + 2, and column 26 becomes 27.
    EXPECT_EQ(frame.cursorRow, stripTop + 2);
    EXPECT_EQ(frame.cursorColumn, 27);
}

TEST(TerminalFrame, PlainAsciiWhenTheTerminalHasNoUnicode) {
    const Arena arena = room();
    const Snapshot snapshot{1, {robot(1, 100, 400, std::acos(-1.0))}};
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    in.rows = 20;
    in.columns = 60;
    in.unicode = false;
    const Frame frame = renderFrame(in);
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass.
    for (unsigned char c : frame.text) EXPECT_LT(c, 0x80);
    const Grid grid(frame.text, in.rows, in.columns);
    int column = 0;
    EXPECT_GT(grid.find("<", column), 0);
    EXPECT_EQ(grid.find("+", column), 1);
}

TEST(TerminalFrame, ManyRobotsAreListedPageByPageWithAnsweringOnesFirst) {
    const Arena arena = room();
    Snapshot snapshot{0, {}};
    for (int i = 1; i <= 100; ++i) snapshot.robots.push_back(robot(i, 10.0 * i, 50, 0));
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    // Only these two have a rate. Robot 77 must come before robot 1, whose rate is zero, despite
    // its higher address.
    in.replyRates = {{1, 0.0}, {77, 250.0}};
    in.rows = 24;
    in.columns = 80;
    const Grid grid(renderFrame(in).text, in.rows, in.columns);
    EXPECT_NE(grid.row(2).find("   77    250.0"), std::string::npos) << grid.row(2);
    EXPECT_NE(grid.row(3).find("    1      0.0"), std::string::npos) << grid.row(3);
    // Pages turn every 3 s of simulated time; together they list each robot once.
    std::map<int, int> listed;
    int pages = 0;
    // The bound ends the loop even if no page footer is ever found and pages stays 0.
    for (int page = 0; page < 20; ++page) {
        // Half a second past the turn avoids sampling on the boundary: page index 2 is drawn at
        // 6.5 s, between 6 and 9. The input points at this snapshot, so the next frame sees the
        // new time.
        snapshot.time = page * 3.0 + 0.5;
        const Grid shown(renderFrame(in).text, in.rows, in.columns);
        std::smatch m;
        for (int r = 0; r < in.rows; ++r) {
            const std::string row = shown.row(r);
            if (std::regex_search(row, m, std::regex("\\d+–\\d+ of 100, page (\\d+)/(\\d+)"))) {
                EXPECT_EQ(std::stoi(m[1]), page + 1);
                pages = std::stoi(m[2]);
            }
            // A robot without a rate shows "-" in place of a number, and both forms count as
            // listed.
            if (std::regex_search(row, m, std::regex("● +(\\d+) +(\\d+\\.\\d|-)"))) ++listed[std::stoi(m[1])];
        }
        if (page + 1 == pages) break;
    }
    ASSERT_GT(pages, 1);
    // The size shows that no robot is missing, and the counts of 1 below that none is repeated.
    EXPECT_EQ(listed.size(), 100u);
    for (const auto& [address, times] : listed) EXPECT_EQ(times, 1) << address;
}

TEST(TerminalFrame, RobotsAreLabelledWhereThereIsRoomAndChargersAreNamed) {
    Arena arena = room();
    sim::world::FloorMark charger;
    charger.kind = sim::world::FloorMark::Kind::Rect;
    charger.center = {850, 400};
    charger.width = 200;
    charger.height = 150;
    arena.chargers = {charger};
    // Robot 12 alone on open floor; robot 345 right against the east wall, no room for its address.
    const Snapshot snapshot{1, {robot(12, 150, 100, 0), robot(345, 995, 100, 0)}};
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    in.rows = 30;
    in.columns = 100;
    const Grid grid(renderFrame(in).text, in.rows, in.columns);
    int column = 0;
    // Both robots point right at the same height; the scan meets the left one first, which is
    // robot 12.
    const int row = grid.find("→", column);
    ASSERT_GT(row, 0);
    std::string after;
    for (int c = column + 1; c <= column + 2; ++c) after += grid.cells[row][c];
    EXPECT_EQ(after, "12");
    int right = 0;
    grid.find("┐", right);
    int arenaHas345 = 0;
    for (int r = 2; r < 30; ++r) {
        const std::string inside = grid.row(r).substr(0, static_cast<std::size_t>(right));
        arenaHas345 += inside.find("345") != std::string::npos;
    }
    EXPECT_EQ(arenaHas345, 0);
    bool named = false;
    for (int r = 1; r < 30; ++r) named = named || grid.row(r).substr(0, right).find("charger") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(TerminalFrame, ALongInputLineShowsItsTailWithTheCursor) {
    const Arena arena = room();
    const Snapshot snapshot{0, {}};
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    in.rows = 20;
    in.columns = 40;
    in.stripLines = {std::string(50, 'a') + "END"};
    // The cursor stands behind the 53rd character, well past the 40 columns available.
    in.stripCursor = 53;
    const Frame frame = renderFrame(in);
    const Grid grid(frame.text, in.rows, in.columns);
    const int stripTop = in.rows - stripHeight(in.rows);
    EXPECT_NE(grid.row(stripTop).find("END"), std::string::npos);
    EXPECT_EQ(frame.cursorRow, stripTop + 1);
    // Unscrolled, the cursor would be in column 54; it has to stay in the last column, with the
    // end of the text to its left.
    EXPECT_EQ(frame.cursorColumn, 40);
}

TEST(TerminalFrame, AMovableObjectIsADotWhereTheSnapshotHasIt) {
    Arena arena = room();
    arena.obstacles = {testsupport::cylinder({200, 250}, 30)};
    arena.obstacles[0].movable = true;
    arena.obstacles[0].mass = 0.01;
    Snapshot snapshot{1, {robot(1, 100, 400, 0)}};
    snapshot.objects = {{0, {800, 250}, 0}};
    FrameInput in;
    in.arena = &arena;
    in.snapshot = &snapshot;
    in.rows = 30;
    in.columns = 100;
    const Grid grid(renderFrame(in).text, in.rows, in.columns);
    int right = 0, column = -1, row = -1;
    const int bottom = grid.find("┘", right);
    for (int r = 1; r < bottom; ++r) {  // inside the arena's walls (the robot list has dots of its own)
        for (int c = 1; c < right; ++c) {
            if (grid.cells[r][c] == "●") row = r, column = c;
        }
    }
    ASSERT_GT(row, 0) << "the object is drawn";
    EXPECT_NEAR(column, right * 0.8, 3) << "where it is now, at x = 800 of 1000";
    EXPECT_NEAR(row, (1 + bottom) / 2, 2);
    int blockColumn = 0;
    EXPECT_EQ(grid.find("█", blockColumn), -1) << "not as a fixed obstacle where it started";
}
