// The launcher's hold on the controlling terminal and the program's
// pseudo-terminal: it opens both, puts the program's standard streams that
// went to the terminal on the pseudo-terminal, switches the terminal to raw
// keys and the alternate screen, relays keys to the program, collects what the
// program writes, and gives the terminal back as it was on every way out:
// normal exit, exit() and fatal signals in the launcher. What is drawn on it
// is the terminal view's.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace sim::views {

class TerminalSession {
  public:
    // Opens the controlling terminal and a pseudo-terminal of `stripRows(rows)`
    // rows for the program; nullptr with the reason in `why` if there is no
    // terminal, it is not in the foreground or it is smaller than minRows x minColumns.
    static std::unique_ptr<TerminalSession> open(std::string& why, int minRows, int minColumns,
                                                 int (*stripRows)(int rows));
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // In the child, between fork and exec: the pseudo-terminal becomes its
    // controlling terminal and takes the place of the streams that went to the
    // real one. Only system calls, as befits a forked child.
    void attachChild() const;
    // In the launcher after the fork: raw keys and the alternate screen.
    void start();
    bool started() const { return started_; }

    int keyboardFd() const { return tty_; }
    bool keyboardOpen() const { return keyboardOpen_; }
    int programFd() const { return master_; }
    bool programOpen() const { return programOpen_; }
    // Relays the keys typed to the program, if it reads from the terminal,
    // but those that `takes` (the view's own keys) keeps back.
    template <class Takes>
    void readKeyboard(Takes&& takes) {
        std::string relayed;
        for (const char key : readKeys()) {
            if (!takes(key)) relayed += key;
        }
        relay(relayed);
    }
    // Hands everything the program has written so far to `output`.
    template <class Output>
    void readProgram(Output&& output) {
        while (const auto chunk = nextProgramChunk()) output(std::string_view(buffer_, chunk));
    }
    // The terminal's size has changed: the program's pseudo-terminal follows (it
    // hears SIGWINCH). False if the new size cannot be read.
    bool resize(int (*stripRows)(int rows));
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    bool unicode() const { return unicode_; }

    void write(const std::string& text) const;
    // Leaves the alternate screen and restores the terminal's settings.
    void restore();

  private:
    TerminalSession() = default;
    bool relaysKeys() const { return replaced_[0]; }
    std::string readKeys();
    void relay(const std::string& keys);
    std::size_t nextProgramChunk();  // 0 when nothing more is there for now

    int tty_ = -1, master_ = -1, slave_ = -1;
    bool replaced_[3] = {false, false, false};  // stdin, stdout, stderr go through the pseudo-terminal
    termios saved_{};
    bool started_ = false, programOpen_ = true, keyboardOpen_ = true, unicode_ = true;
    int rows_ = 24, columns_ = 80;
    char buffer_[4096];
};

}  // namespace sim::views
