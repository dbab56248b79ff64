// One frame of the live terminal view, drawn as text with ANSI escapes: a
// header with the simulated time, the arena (walls, obstacles, floor marks in
// their shades, chargers named) with each robot as an arrow in its LED colour
// pointing where it heads and its address beside it where there is room, a
// list of every robot with its reply rate (in pages that turn with simulated
// time when it is longer than the screen), and at the bottom a strip with the
// program's own output. Pure: no terminal is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "world/snapshot.h"

namespace sim::views {

struct FrameInput {
    const world::Arena* arena = nullptr;
    const world::Snapshot* snapshot = nullptr;
    std::map<std::uint16_t, double> replyRates;  // replies per simulated second
    std::string mode;                            // e.g. "real time" or "lockstep"
    std::vector<std::string> stripLines;         // the program's last lines; the last has the cursor
    std::size_t stripCursor = 0;                 // column of the cursor on the last strip line
    int rows = 24, columns = 80;
    bool unicode = true;                         // box drawing and arrows, or plain ASCII
};

struct Frame {
    std::string text;                // the whole screen, to be written at once
    std::vector<std::string> rows;   // the same, one positioned row each
    int cursorRow = 1, cursorColumn = 1;  // where the cursor is left (1-based): the program's input line
};

// How many lines the program strip gets on a screen of this height.
int stripHeight(int rows);

Frame renderFrame(const FrameInput& input);

// Puts the cursor where the frame leaves it, and shows it.
std::string cursorHome(const Frame& frame);

}  // namespace sim::views
