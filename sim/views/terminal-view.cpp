#include "views/terminal-view.h"

#include <cstdio>

#include "views/terminal-frame.h"

namespace sim::views {
namespace {

constexpr int kMinRows = 12, kMinColumns = 40;
constexpr char kSwitchKeys = 0x1d;  // Ctrl-]

}  // namespace

std::unique_ptr<TerminalView> TerminalView::open(std::string& why) {
    auto session = TerminalSession::open(why, kMinRows, kMinColumns, stripHeight);
    if (!session) return nullptr;
    auto view = std::unique_ptr<TerminalView>(new TerminalView());
    view->session_ = std::move(session);
    return view;
}

TerminalView::~TerminalView() { finish(); }

void TerminalView::readProgram() {
    session_->readProgram([this](std::string_view chunk) { strip_.feed(chunk); });
}

void TerminalView::readKeyboard() {
    session_->readKeyboard([this](char key) {
        if (key == kSwitchKeys) {
            keysToView_ = !keysToView_;
            return true;
        }
        if (!keysToView_) return false;
        if (control_ != nullptr && control_->canPause()) {
            if (key == 'p' || key == ' ') control_->paused() ? control_->resume() : control_->pause();
            else if (key == 's' || key == '.') control_->step();
        }
        return true;  // the view's keys never reach the program
    });
}

void TerminalView::resize() {
    if (session_->resize(stripHeight)) needsClear_ = true;
}

void TerminalView::draw(const world::Arena& arena, const world::Snapshot& snapshot,
                        const std::map<std::uint16_t, double>& replyRates, const std::string& mode, bool held) {
    if (!session_->started() || finished_) return;
    std::string text;
    if (needsClear_) {
        text = "\x1b[0m\x1b[2J";
        shownRows_.clear();
    }
    needsClear_ = false;
    const int rows = session_->rows(), columns = session_->columns();
    if (rows < kMinRows || columns < kMinColumns) {
        text += "\x1b[H\x1b[0mmirevo-sim: enlarge the terminal for the view";
        session_->write(text);
        return;
    }
    FrameInput input;
    input.arena = &arena;
    input.snapshot = &snapshot;
    input.replyRates = replyRates;
    input.mode = mode;
    if (control_ != nullptr && control_->paused()) {
        // Where the run stands still, once it is held: until then an exchange may still land.
        char at[80];
        if (held) {
            std::snprintf(at, sizeof at, " · paused at %.3f s, exchange %llu", snapshot.time,  // the world steps 4 ms
                          static_cast<unsigned long long>(snapshot.packets));
        } else {
            std::snprintf(at, sizeof at, " · pausing");
        }
        input.mode += at;
    }
    if (keysToView_) {
        input.mode += control_ != nullptr && control_->canPause() ? " · keys: p pause, s step, ^] program"
                                                                  : " · keys: ^] program";
    }
    input.rows = rows;
    input.columns = columns;
    input.unicode = session_->unicode();
    input.stripLines = strip_.lastLines(static_cast<std::size_t>(stripHeight(rows)));
    input.stripCursor = strip_.cursorColumn();
    const Frame frame = renderFrame(input);
    // Only the rows that changed: a quiet arena costs the terminal next to nothing.
    if (shownRows_.size() != frame.rows.size()) shownRows_.assign(frame.rows.size(), std::string());
    text += "\x1b[?25l";
    for (std::size_t r = 0; r < frame.rows.size(); ++r) {
        if (frame.rows[r] == shownRows_[r]) continue;
        text += frame.rows[r];
        shownRows_[r] = frame.rows[r];
    }
    text += cursorHome(frame);
    session_->write(text);
}

void TerminalView::finish() {
    if (finished_) return;
    finished_ = true;
    if (!session_->started()) return;
    readProgram();
    session_->restore();
    std::string replay;
    for (const std::string& line : strip_.allLines()) replay += line + "\n";
    session_->write(replay);
}

}  // namespace sim::views
