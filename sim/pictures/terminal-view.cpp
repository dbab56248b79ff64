#include "pictures/terminal-view.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "pictures/terminal-frame.h"

namespace sim::pictures {
namespace {

constexpr int kMinRows = 12, kMinColumns = 40;
constexpr char kEnter[] = "\x1b[?1049h\x1b[2J\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What a last-moment restore needs, kept where a signal handler can reach it.
std::atomic<int> activeTty{-1};
termios savedForEmergency{};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void emergencyRestore() {
    const int tty = activeTty.exchange(-1);
    if (tty < 0) return;
    tcsetattr(tty, TCSAFLUSH, &savedForEmergency);
    writeAll(tty, kLeave, sizeof kLeave - 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void onFatalSignal(int signal) {
    emergencyRestore();
    raise(signal);  // the handler was reset on entry: this ends the process as the signal would
}
#endif

void installLastResorts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(emergencyRestore);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers report these themselves
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
#endif
}

// Whether fd is this process's controlling terminal: no other terminal belongs to its session.
bool isControllingTerminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::unique_ptr<TerminalView> TerminalView::open(std::string& why) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        why = "there is no terminal";
        return nullptr;
    }
    auto view = std::unique_ptr<TerminalView>(new TerminalView());
    view->tty_ = tty;
    if (tcgetpgrp(tty) != getpgrp()) {
        why = "the terminal belongs to another job";
        return nullptr;
    }
    winsize size {};
    if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_row < kMinRows || size.ws_col < kMinColumns) {
        why = "the terminal is smaller than " + std::to_string(kMinColumns) + "x" + std::to_string(kMinRows);
        return nullptr;
    }
    if (tcgetattr(tty, &view->saved_) != 0) {
        why = "the terminal's settings cannot be read";
        return nullptr;
    }
    view->rows_ = size.ws_row;
    view->columns_ = size.ws_col;
    for (int fd = 0; fd < 3; ++fd) view->replaced_[fd] = isControllingTerminal(fd);

    int rows = 0, columns = 0;
    view->stripSize(rows, columns);
    winsize stripSize{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&view->master_, &view->slave_, nullptr, &view->saved_, &stripSize) != 0) {
        why = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    fcntl(view->master_, F_SETFD, FD_CLOEXEC);
    fcntl(view->slave_, F_SETFD, FD_CLOEXEC);
    setNonBlocking(view->master_);

    std::setlocale(LC_CTYPE, "");
    view->unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return view;
}

TerminalView::~TerminalView() {
    finish();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (tty_ >= 0) close(tty_);
}

void TerminalView::stripSize(int& rows, int& columns) const {
    rows = stripHeight(rows_);
    columns = columns_;
}

void TerminalView::attachChild() const {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) {
        if (replaced_[fd]) dup2(slave_, fd);  // dup2 clears close-on-exec on the copy
    }
}

void TerminalView::start() {
    if (started_) return;
    started_ = true;
    close(slave_);  // the program holds it now; its last close tells us the program is gone
    slave_ = -1;
    savedForEmergency = saved_;
    activeTty = tty_;
    installLastResorts();
    termios view = saved_;
    view.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    if (relaysKeys()) {
        // Every key goes to the program's pseudo-terminal, which does line editing,
        // echo and Ctrl-C for it as a terminal would.
        view.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
        view.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    } else {
        view.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z would stop the launcher with the view on the screen
    }
    view.c_cc[VMIN] = 1;
    view.c_cc[VTIME] = 0;
    tcsetattr(tty_, TCSAFLUSH, &view);
    writeAll(tty_, kEnter, sizeof kEnter - 1);
}

void TerminalView::readKeyboard() {
    char buffer[256];
    const ssize_t n = read(tty_, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) keyboardOpen_ = false;  // the terminal hung up
    if (n <= 0 || !relaysKeys() || master_ < 0) return;  // keys for a program that reads elsewhere are dropped
    const ssize_t written = write(master_, buffer, static_cast<std::size_t>(n));
    (void)written;  // a program that does not read loses keys, as with a full terminal buffer
}

void TerminalView::readProgram() {
    if (!programOpen_) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            strip_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) programOpen_ = false;  // EIO: the program has closed its side
        return;
    }
}

void TerminalView::resize() {
    winsize size {};
    if (ioctl(tty_, TIOCGWINSZ, &size) != 0) return;
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    int rows = 0, columns = 0;
    stripSize(rows, columns);
    winsize stripSize{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &stripSize);  // the program hears SIGWINCH from its terminal
    needsClear_ = true;
}

void TerminalView::draw(const world::Arena& arena, const world::Snapshot& snapshot,
                        const std::map<std::uint16_t, double>& replyRates, const std::string& mode) {
    if (!started_ || finished_) return;
    std::string text;
    if (needsClear_) {
        text = "\x1b[0m\x1b[2J";
        shownRows_.clear();
    }
    needsClear_ = false;
    if (rows_ < kMinRows || columns_ < kMinColumns) {
        text += "\x1b[H\x1b[0mmirevo-sim: enlarge the terminal for the view";
        writeAll(tty_, text.data(), text.size());
        return;
    }
    FrameInput input;
    input.arena = &arena;
    input.snapshot = &snapshot;
    input.replyRates = replyRates;
    input.mode = mode;
    input.rows = rows_;
    input.columns = columns_;
    input.unicode = unicode_;
    input.stripLines = strip_.lastLines(static_cast<std::size_t>(stripHeight(rows_)));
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
    writeAll(tty_, text.data(), text.size());
}

void TerminalView::finish() {
    if (finished_) return;
    finished_ = true;
    if (!started_) return;
    readProgram();
    if (activeTty.exchange(-1) >= 0) {
        tcsetattr(tty_, TCSAFLUSH, &saved_);
        writeAll(tty_, kLeave, sizeof kLeave - 1);
    }
    std::string replay;
    for (const std::string& line : strip_.allLines()) replay += line + "\n";
    writeAll(tty_, replay.data(), replay.size());
}

}  // namespace sim::pictures
