// The program's own output as the terminal view shows it: a few lines of text
// fed with the bytes the program writes, read as a plain terminal would for the
// parts that matter to a console program (new line, carriage return,
// backspace, tab); other control characters and escape sequences are dropped,
// so the program cannot move the view's cursor or change its colours.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim::views {

class OutputStrip {
  public:
    explicit OutputStrip(std::size_t keptLines = 500);

    void feed(std::string_view bytes);

    // The last `count` lines, oldest first; the last one is the line being
    // written (possibly empty), on which the cursor stands.
    std::vector<std::string> lastLines(std::size_t count) const;
    // The cursor's column on the line being written, in characters.
    std::size_t cursorColumn() const { return column_; }
    // Every kept line, the one being written included if it is not empty.
    std::vector<std::string> allLines() const;

  private:
    using Line = std::vector<std::string>;  // one UTF-8 character per cell
    static std::string text(const Line& line);
    void put(std::string character);

    std::size_t kept_;
    std::deque<Line> lines_;  // finished lines
    Line current_;
    std::size_t column_ = 0;
    enum class State { Text, Escape, Csi, Osc, OscEscape } state_ = State::Text;
    std::string pending_;  // an incomplete UTF-8 character
    std::size_t pendingLength_ = 0;
};

}  // namespace sim::views
