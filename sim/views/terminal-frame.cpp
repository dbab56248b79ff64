#include "views/terminal-frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "views/led-colour.h"
#include "world/printable.h"

namespace sim::views {
namespace {

using world::Arena;
using world::FloorMark;
using world::Obstacle;
using world::Point;

// One character cell: its glyph and 256-colour foreground and background (-1: the terminal's own).
struct Cell {
    std::string glyph = " ";
    int fg = -1, bg = -1;
    bool bold = false;
};

int cubeColour(Rgb c) {
    auto level = [](int v) { return (v * 5 + 127) / 255; };
    return 16 + 36 * level(c.r) + 6 * level(c.g) + level(c.b);
}

// Whether the cell of size w x h (mm) centred on p is covered by the obstacle.
bool covers(const Obstacle& o, Point p, double w, double h) {
    const double slack = std::min(w, h) / 2;
    switch (o.kind) {
        case Obstacle::Kind::Box: {
            const double c = std::cos(-o.angle), s = std::sin(-o.angle);
            const double x = (p.x - o.center.x) * c - (p.y - o.center.y) * s;
            const double y = (p.x - o.center.x) * s + (p.y - o.center.y) * c;
            return std::fabs(x) <= o.width / 2 + w / 2 * 0.8 && std::fabs(y) <= o.height / 2 + h / 2 * 0.8;
        }
        case Obstacle::Kind::Cylinder:
            return std::hypot(p.x - o.center.x, p.y - o.center.y) <= o.radius + slack;
        case Obstacle::Kind::Segment:
            return world::distanceToSegment(p, o.from, o.to) <= o.thickness / 2 + slack;
    }
    return false;
}

bool onMark(const FloorMark& m, Point p, double w, double h) {
    if (world::markCovers(m, p, {w / 4, h / 4})) return true;
    // A line of one point is drawn as a dot of its width.
    return m.kind == FloorMark::Kind::Line && m.points.size() == 1 &&
           std::hypot(p.x - m.points[0].x, p.y - m.points[0].y) <= m.lineWidth / 2;
}

// The arrow closest to the heading (rad, counter-clockwise from +x).
std::string arrow(double heading, bool unicode) {
    static const char* fancy[] = {"→", "↗", "↑", "↖", "←", "↙", "↓", "↘"};
    static const char* plain[] = {">", "/", "^", "\\", "<", "/", "v", "\\"};
    double turns = heading / (2 * std::numbers::pi);
    if (!std::isfinite(turns)) turns = 0;
    turns -= std::floor(turns);
    const int octant = static_cast<int>(std::lround(turns * 8)) % 8;
    return unicode ? fancy[octant] : plain[octant];
}

class Screen {
  public:
    Screen(int rows, int columns) : rows_(rows), columns_(columns), cells_(rows * columns) {}
    Cell& at(int row, int column) { return cells_[row * columns_ + column]; }
    bool inside(int row, int column) const { return row >= 0 && row < rows_ && column >= 0 && column < columns_; }
    // Writes text (one cell per UTF-8 character) from (row, column), cut at the edge.
    void text(int row, int column, const std::string& s, int fg = -1, int bg = -1, bool bold = false) {
        for (std::size_t i = 0; i < s.size() && column < columns_;) {
            std::size_t length = 1;
            const auto b = static_cast<unsigned char>(s[i]);
            if (b >= 0xF0) length = 4;
            else if (b >= 0xE0) length = 3;
            else if (b >= 0xC0) length = 2;
            if (inside(row, column)) at(row, column) = Cell{s.substr(i, length), fg, bg, bold};
            i += length;
            ++column;
        }
    }
    // Each row on its own, positioned and with its colours, so that a view can
    // send only the rows that changed since the last frame.
    std::vector<std::string> drawRows() const {
        std::vector<std::string> out;
        for (int r = 0; r < rows_; ++r) {
            std::string row = "\x1b[" + std::to_string(r + 1) + ";1H\x1b[0m";
            int fg = -1, bg = -1;
            bool bold = false;
            for (int c = 0; c < columns_; ++c) {
                const Cell& cell = cells_[r * columns_ + c];
                if (cell.fg != fg || cell.bg != bg || cell.bold != bold) {
                    row += "\x1b[0";
                    if (cell.bold) row += ";1";
                    if (cell.fg >= 0) row += ";38;5;" + std::to_string(cell.fg);
                    if (cell.bg >= 0) row += ";48;5;" + std::to_string(cell.bg);
                    row += 'm';
                    fg = cell.fg;
                    bg = cell.bg;
                    bold = cell.bold;
                }
                row += cell.glyph;
            }
            out.push_back(std::move(row) + "\x1b[0m");
        }
        return out;
    }

  private:
    int rows_, columns_;
    std::vector<Cell> cells_;
};

constexpr int kWallColour = 250;
constexpr int kObstacleColour = 245;
constexpr int kObjectColour = 178;  // the pictures' amber
constexpr int kCharger = 22;

// A floor mark's grey on the 256-colour grey ramp (232 black .. 255 white),
// in the order of its shade but never as dark as an obstacle, as in the SVG.
int markShade(double grey) {
    const double g = std::clamp(std::isfinite(grey) ? grey : 1.0, 0.0, 1.0);
    return 238 + static_cast<int>(std::lround(g * 15));
}
constexpr int kPanelWidth = 24;
constexpr double kPageSeconds = 3;  // simulated seconds each page of a long robot list stays

std::string formatTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::isfinite(seconds) ? seconds : 0.0);
    return text;
}

}  // namespace

std::string cursorHome(const Frame& frame) {
    return "\x1b[" + std::to_string(frame.cursorRow) + ";" + std::to_string(frame.cursorColumn) + "H\x1b[?25h";
}

int stripHeight(int rows) { return std::clamp(rows / 5, 2, 8); }

namespace {

// Where the arena lies on the screen: its walls' rows and columns, and the size
// of one character cell in mm.
struct ArenaBox {
    int top = 0, left = 0, bottom = 0, right = 0;
    int innerRows = 1, innerColumns = 1;
    double cw = 1, ch = 1;   // mm per cell, across and down
    double height = 1;       // mm, the arena's (at least 1)
    bool panel = false;      // the robot list fits beside it
};

void drawHeader(Screen& screen, const FrameInput& in, int columns) {
    const Arena& arena = *in.arena;
    const auto& robots = in.snapshot->robots;
    std::string header = " mirevo-sim  " + (arena.name.empty() ? std::string("arena") : world::printable(arena.name)) + "  t = " +
                         formatTime(in.snapshot->time) + "  " + std::to_string(robots.size()) +
                         (robots.size() == 1 ? " robot" : " robots");
    if (!in.mode.empty()) header += "  " + in.mode;
    for (int c = 0; c < columns; ++c) screen.at(0, c) = Cell{" ", 16, 250, false};
    screen.text(0, 0, header, 16, 250, true);
}

// The arena on the left, the robot list on the right if it fits.
ArenaBox layOut(const Arena& arena, int rows, int columns, int strip) {
    ArenaBox box;
    const int arenaTop = 1, arenaRows = rows - 2 - strip;
    box.panel = columns >= 40 + kPanelWidth;
    const int arenaColumns = columns - (box.panel ? kPanelWidth + 1 : 0);
    // A character cell is about twice as tall as wide.
    const double width = std::max(arena.width, 1.0), height = std::max(arena.height, 1.0);
    const double cell = std::max(width / std::max(arenaColumns - 2, 1), height / (2.0 * std::max(arenaRows - 2, 1)));
    box.innerColumns = std::max(1, std::min(arenaColumns - 2, static_cast<int>(std::ceil(width / cell))));
    box.innerRows = std::max(1, std::min(arenaRows - 2, static_cast<int>(std::ceil(height / (2 * cell)))));
    box.cw = width / box.innerColumns;
    box.ch = height / box.innerRows;
    box.height = height;
    box.top = arenaTop;
    box.left = 0;
    box.bottom = arenaTop + box.innerRows + 1;
    box.right = box.innerColumns + 1;
    return box;
}

void drawWalls(Screen& screen, const ArenaBox& b, bool u) {
    for (int c = b.left + 1; c < b.right; ++c) {
        screen.at(b.top, c) = Cell{u ? "─" : "-", kWallColour};
        screen.at(b.bottom, c) = Cell{u ? "─" : "-", kWallColour};
    }
    for (int r = b.top + 1; r < b.bottom; ++r) {
        screen.at(r, b.left) = Cell{u ? "│" : "|", kWallColour};
        screen.at(r, b.right) = Cell{u ? "│" : "|", kWallColour};
    }
    screen.at(b.top, b.left) = Cell{u ? "┌" : "+", kWallColour};
    screen.at(b.top, b.right) = Cell{u ? "┐" : "+", kWallColour};
    screen.at(b.bottom, b.left) = Cell{u ? "└" : "+", kWallColour};
    screen.at(b.bottom, b.right) = Cell{u ? "┘" : "+", kWallColour};
}

// Floor, chargers and obstacles, judged at each cell's centre.
void drawArenaCells(Screen& screen, const Arena& arena, const ArenaBox& b, bool u) {
    auto centre = [&](int r, int c) { return Point{(c + 0.5) * b.cw, b.height - (r + 0.5) * b.ch}; };
    for (int r = 0; r < b.innerRows; ++r) {
        for (int c = 0; c < b.innerColumns; ++c) {
            const Point p = centre(r, c);
            Cell& cellAt = screen.at(b.top + 1 + r, b.left + 1 + c);
            for (const FloorMark& m : arena.floor) {
                if (onMark(m, p, b.cw, b.ch)) cellAt.bg = markShade(m.grey);
            }
            for (const FloorMark& m : arena.chargers) {
                if (onMark(m, p, b.cw, b.ch)) cellAt.bg = kCharger;
            }
            for (const Obstacle& o : arena.obstacles) {
                if (!o.movable && covers(o, p, b.cw, b.ch)) cellAt = Cell{u ? "█" : "#", kObstacleColour, cellAt.bg};
            }
        }
    }
}

int robotColour(const world::RobotState& robot) {
    const bool unlit = robot.red == 0 && robot.green == 0 && robot.blue == 0;
    return unlit ? 255 : cubeColour(ledColour(robot.red, robot.green, robot.blue));
}

// A robot's cell inside the arena's walls.
struct Place {
    int row, column;
};
Place place(const world::RobotState& robot, const ArenaBox& b) {
    const int c = std::clamp(static_cast<int>(robot.position.x / b.cw), 0, b.innerColumns - 1);
    const int r = std::clamp(static_cast<int>((b.height - robot.position.y) / b.ch), 0, b.innerRows - 1);
    return {b.top + 1 + r, b.left + 1 + c};
}

// Each movable object as a dot in the cell of its centre, where the snapshot has it.
void drawObjects(Screen& screen, const std::vector<world::ObjectState>& objects, const ArenaBox& b, bool u) {
    for (const world::ObjectState& o : objects) {
        world::RobotState at;
        at.position = o.position;
        const Place cell = place(at, b);
        screen.at(cell.row, cell.column) = Cell{u ? "●" : "o", kObjectColour, screen.at(cell.row, cell.column).bg};
    }
}

// Each robot as an arrow; then its address to the right of it where the cells
// are free floor (no robot, obstacle or other address there).
void drawRobots(Screen& screen, const std::vector<world::RobotState>& robots, const ArenaBox& b, bool u) {
    std::vector<bool> taken(static_cast<std::size_t>((b.bottom + 1) * (b.right + 1)), false);
    auto cellTaken = [&](int r, int c) -> std::vector<bool>::reference { return taken[r * (b.right + 1) + c]; };
    for (const world::RobotState& robot : robots) {
        const Place at = place(robot, b);
        Cell& cellAt = screen.at(at.row, at.column);
        cellAt.glyph = robot.sleeping ? (u ? "◌" : "o") : arrow(robot.heading, u);
        cellAt.fg = robotColour(robot);
        cellAt.bold = true;
        cellTaken(at.row, at.column) = true;
    }
    for (const world::RobotState& robot : robots) {
        const Place at = place(robot, b);
        const std::string label = std::to_string(robot.address);
        const int first = at.column + 1, last = at.column + static_cast<int>(label.size());
        bool free = last < b.right;
        for (int c = first; free && c <= last; ++c) free = !cellTaken(at.row, c) && screen.at(at.row, c).glyph == " ";
        if (!free) continue;
        for (int c = first; c <= last; ++c) {
            Cell& cell = screen.at(at.row, c);
            cell = Cell{label.substr(static_cast<std::size_t>(c - first), 1), 244, cell.bg};
            cellTaken(at.row, c) = true;
        }
    }
}

void drawChargerLabels(Screen& screen, const Arena& arena, const ArenaBox& b) {
    for (const FloorMark& m : arena.chargers) {
        const std::string label = "charger";
        const int row = b.top + 1 + static_cast<int>((b.height - m.center.y) / b.ch);
        const int width = static_cast<int>(std::floor((m.kind == FloorMark::Kind::Circle ? 2 * m.radius : m.width) / b.cw));
        if (width < static_cast<int>(label.size()) || row <= b.top || row >= b.bottom) continue;
        const int column = b.left + 1 + static_cast<int>(m.center.x / b.cw) - static_cast<int>(label.size()) / 2;
        if (column <= b.left || column + static_cast<int>(label.size()) >= b.right) continue;
        screen.text(row, column, label, 114, kCharger);
    }
}

// The robot list: a mark in the LED colour, the address and the reply rate.
// Robots that answer come first, so that in a swarm the ones a program drives are in view.
void drawRobotList(Screen& screen, const FrameInput& in, const ArenaBox& b, int columns, bool u) {
    const auto& robots = in.snapshot->robots;
    const int x = std::min(columns - kPanelWidth, b.right + 3);
    screen.text(b.top, x, "robot   replies/s", 250, -1, true);
    std::vector<const world::RobotState*> listed;
    for (const auto& robot : robots) listed.push_back(&robot);
    auto answering = [&in](const world::RobotState* r) {
        const auto rate = in.replyRates.find(r->address);
        return rate != in.replyRates.end() && rate->second > 0;
    };
    std::stable_partition(listed.begin(), listed.end(), answering);
    // A list longer than the arena is high turns its pages with simulated time, so every robot is shown.
    const int room = b.bottom - b.top, count = static_cast<int>(listed.size());
    const int perPage = count <= room ? count : std::max(room - 1, 1);
    const int pages = (count + perPage - 1) / std::max(perPage, 1);
    const double time = std::isfinite(in.snapshot->time) ? std::max(in.snapshot->time, 0.0) : 0.0;
    const int page = pages > 1 ? static_cast<int>(std::fmod(std::floor(time / kPageSeconds), pages)) : 0;
    const int from = page * perPage, shown = std::min(perPage, count - from);
    for (int i = 0; i < shown; ++i) {
        const world::RobotState& robot = *listed[from + i];
        screen.text(b.top + 1 + i, x, u ? "●" : "*", robotColour(robot), -1, true);
        const auto rate = in.replyRates.find(robot.address);
        char line[64];
        if (rate != in.replyRates.end()) {
            std::snprintf(line, sizeof line, "%5u  %7.1f%s", robot.address, rate->second, robot.sleeping ? " zz" : "");
        } else {
            std::snprintf(line, sizeof line, "%5u        -", robot.address);
        }
        screen.text(b.top + 1 + i, x + 1, line);
    }
    if (pages > 1) {
        screen.text(b.top + 1 + shown, x,
                    std::to_string(from + 1) + (u ? "–" : "-") + std::to_string(from + shown) + " of " +
                        std::to_string(count) + ", page " + std::to_string(page + 1) + "/" + std::to_string(pages),
                    245);
    }
}

// The program strip at the bottom; the frame's cursor goes where the program writes.
void drawStrip(Screen& screen, const FrameInput& in, int rows, int columns, int strip, Frame& frame) {
    const bool u = in.unicode;
    const int stripTop = rows - strip;
    const std::string rule = u ? "─" : "-";
    for (int c = 0; c < columns; ++c) screen.at(stripTop - 1, c) = Cell{rule, 240};
    screen.text(stripTop - 1, 2, " program ", 245);
    const std::size_t lines = std::min<std::size_t>(in.stripLines.size(), strip);
    const std::size_t first = in.stripLines.size() - lines;
    frame.cursorRow = stripTop + 1;
    frame.cursorColumn = 1;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string& line = in.stripLines[first + i];
        const int row = stripTop + static_cast<int>(i);
        if (i + 1 == lines) {
            // The line being written keeps its cursor in view: show its tail if it is long.
            int cursor = static_cast<int>(in.stripCursor);
            int shift = std::max(0, cursor - (columns - 1));
            std::string shown;
            int cells = 0;
            for (std::size_t b = 0; b < line.size(); ++b) {
                if ((static_cast<unsigned char>(line[b]) & 0xC0) != 0x80) ++cells;
                if (cells > shift) shown += line[b];
            }
            screen.text(row, 0, shown);
            frame.cursorRow = row + 1;
            frame.cursorColumn = cursor - shift + 1;
        } else {
            screen.text(row, 0, line);
        }
    }
}

}  // namespace

Frame renderFrame(const FrameInput& in) {
    const int rows = std::max(in.rows, 6), columns = std::max(in.columns, 20);
    Screen screen(rows, columns);
    drawHeader(screen, in, columns);
    const int strip = stripHeight(rows);
    const ArenaBox box = layOut(*in.arena, rows, columns, strip);
    drawWalls(screen, box, in.unicode);
    drawArenaCells(screen, *in.arena, box, in.unicode);
    drawChargerLabels(screen, *in.arena, box);
    drawObjects(screen, in.snapshot->objects, box, in.unicode);
    drawRobots(screen, in.snapshot->robots, box, in.unicode);
    if (box.panel) drawRobotList(screen, in, box, columns, in.unicode);
    Frame frame;
    drawStrip(screen, in, rows, columns, strip, frame);
    frame.rows = screen.drawRows();
    frame.text = "\x1b[?25l";
    for (const std::string& row : frame.rows) frame.text += row;
    frame.text += cursorHome(frame);
    return frame;
}

}  // namespace sim::views
