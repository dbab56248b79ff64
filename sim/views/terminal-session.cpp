#include "views/terminal-session.h"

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

namespace sim::views {
namespace {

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

winsize stripWinsize(int rows, int columns, int (*stripRows)(int rows)) {
    return {static_cast<unsigned short>(stripRows(rows)), static_cast<unsigned short>(columns), 0, 0};
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(std::string& why, int minRows, int minColumns,
                                                       int (*stripRows)(int rows)) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        why = "there is no terminal";
        return nullptr;
    }
    auto session = std::unique_ptr<TerminalSession>(new TerminalSession());
    session->tty_ = tty;
    if (tcgetpgrp(tty) != getpgrp()) {
        why = "the terminal belongs to another job";
        return nullptr;
    }
    winsize size {};
    if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_row < minRows || size.ws_col < minColumns) {
        why = "the terminal is smaller than " + std::to_string(minColumns) + "x" + std::to_string(minRows);
        return nullptr;
    }
    if (tcgetattr(tty, &session->saved_) != 0) {
        why = "the terminal's settings cannot be read";
        return nullptr;
    }
    session->rows_ = size.ws_row;
    session->columns_ = size.ws_col;
    for (int fd = 0; fd < 3; ++fd) session->replaced_[fd] = isControllingTerminal(fd);

    winsize stripSize = stripWinsize(session->rows_, session->columns_, stripRows);
    if (openpty(&session->master_, &session->slave_, nullptr, &session->saved_, &stripSize) != 0) {
        why = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    fcntl(session->master_, F_SETFD, FD_CLOEXEC);
    fcntl(session->slave_, F_SETFD, FD_CLOEXEC);
    setNonBlocking(session->master_);

    std::setlocale(LC_CTYPE, "");
    session->unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return session;
}

TerminalSession::~TerminalSession() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (tty_ >= 0) close(tty_);
}

void TerminalSession::attachChild() const {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) {
        if (replaced_[fd]) dup2(slave_, fd);  // dup2 clears close-on-exec on the copy
    }
}

void TerminalSession::start() {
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

std::string TerminalSession::readKeys() {
    char buffer[256];
    const ssize_t n = read(tty_, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) keyboardOpen_ = false;  // the terminal hung up
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void TerminalSession::relay(const std::string& keys) {
    if (keys.empty() || !relaysKeys() || master_ < 0) return;  // keys for a program that reads elsewhere are dropped
    const ssize_t written = ::write(master_, keys.data(), keys.size());
    (void)written;  // a program that does not read loses keys, as with a full terminal buffer
}

std::size_t TerminalSession::nextProgramChunk() {
    if (!programOpen_) return 0;
    for (;;) {
        const ssize_t n = read(master_, buffer_, sizeof buffer_);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) programOpen_ = false;  // EIO: the program has closed its side
        return 0;
    }
}

bool TerminalSession::resize(int (*stripRows)(int rows)) {
    winsize size {};
    if (ioctl(tty_, TIOCGWINSZ, &size) != 0) return false;
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    winsize stripSize = stripWinsize(rows_, columns_, stripRows);
    ioctl(master_, TIOCSWINSZ, &stripSize);  // the program hears SIGWINCH from its terminal
    return true;
}

void TerminalSession::write(const std::string& text) const { writeAll(tty_, text.data(), text.size()); }

void TerminalSession::restore() {
    if (activeTty.exchange(-1) >= 0) {
        tcsetattr(tty_, TCSAFLUSH, &saved_);
        writeAll(tty_, kLeave, sizeof kLeave - 1);
    }
}

}  // namespace sim::views
