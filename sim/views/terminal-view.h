// The live view on the controlling terminal. It takes the terminal over for
// the run (the alternate screen, so the user's screen comes back untouched) and
// gives the program a pseudo-terminal in place of each of its standard streams
// that went to this terminal (terminal-session.h); what the program writes
// there appears in a strip under the arena, and what the user types reaches the
// program through it, so prompts and answers work as before. Streams the user
// redirected elsewhere are left alone. The view draws the frames, only the rows
// that changed, and replays the program's output when it ends. Ctrl-] hands
// the keyboard to the view, for pause and step, and back to the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views/output-strip.h"
#include "views/terminal-session.h"
#include "clock/time-control.h"
#include "world/snapshot.h"

namespace sim::views {

class TerminalView {
  public:
    // Opens the controlling terminal for the view; nullptr with the reason in
    // `why` if there is none, it is not in the foreground or it is too small.
    static std::unique_ptr<TerminalView> open(std::string& why);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // In the child, between fork and exec: the pseudo-terminal becomes its
    // controlling terminal and takes the place of the streams that went to the
    // real one. Only system calls, as befits a forked child.
    void attachChild() const { session_->attachChild(); }
    // In the launcher after the fork: switches the terminal to the view.
    void start() { session_->start(); }

    // For the launcher's poll loop: the terminal (keys) and the program's output.
    int keyboardFd() const { return session_->keyboardFd(); }
    bool keyboardOpen() const { return session_->keyboardOpen(); }
    int programFd() const { return session_->programFd(); }
    bool programOpen() const { return session_->programOpen(); }
    // Keys go to the program; Ctrl-] switches them to the view (p pauses and
    // resumes, s steps, with a clock that can) and back.
    void readKeyboard();
    void setTimeControl(clock::TimeControl* control) { control_ = control; }
    void readProgram();
    void resize();

    // `held`: the control was held (TimeControl::held) before the snapshot was
    // taken, so the snapshot is where the paused run stands still.
    void draw(const world::Arena& arena, const world::Snapshot& snapshot,
              const std::map<std::uint16_t, double>& replyRates, const std::string& mode, bool held);

    // Takes the program's last output, restores the terminal and prints the
    // program's output there, so it is not lost with the alternate screen.
    void finish();

  private:
    TerminalView() = default;

    std::unique_ptr<TerminalSession> session_;
    bool finished_ = false;
    bool needsClear_ = true;
    std::vector<std::string> shownRows_;  // what the terminal shows now, row by row
    OutputStrip strip_;
    clock::TimeControl* control_ = nullptr;
    bool keysToView_ = false;
};

}  // namespace sim::views
