#include "launcher/descendants.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sim::launcher {
namespace {

constexpr std::int64_t kGiveUpAfterNs = 5'000'000'000;
constexpr char kEndGently = 'T';

// Straight to the kernel: the launcher runs under umockdev's preload, whose
// wrappers of these calls take locks that a thread may have held at the fork.
int sysOpen(int folder, const char* path, int flags) { return static_cast<int>(syscall(SYS_openat, folder, path, flags)); }
ssize_t sysRead(int fd, void* out, std::size_t size) { return syscall(SYS_read, fd, out, size); }
ssize_t sysWrite(int fd, const void* data, std::size_t size) { return syscall(SYS_write, fd, data, size); }
void sysClose(int fd) { syscall(SYS_close, fd); }
int sysPoll(pollfd* fds, nfds_t count, const timespec* timeout) {
    return static_cast<int>(syscall(SYS_ppoll, fds, count, timeout, nullptr, 8));
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

long parseNumber(const char*& at, const char* end) {
    long value = 0;
    bool any = false;
    for (; at < end && *at >= '0' && *at <= '9'; ++at, any = true) value = value * 10 + (*at - '0');
    return any ? value : -1;
}

// Calls `onChild` for each live (not yet zombie) child of this process, read
// from /proc with system calls alone: a child's /proc/PID/stat gives its state
// and parent after the command name, which may itself hold spaces and parentheses.
template <typename OnChild>
void forEachLiveChild(OnChild&& onChild) {
    const int proc = sysOpen(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    const pid_t self = getpid();
    alignas(8) char entries[4096];
    for (long got; (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0;) {
        for (long offset = 0; offset < got;) {
            // struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type, name
            std::uint16_t length = 0;
            std::memcpy(&length, entries + offset + 16, sizeof length);
            const char* name = entries + offset + 19;
            offset += length;
            const char* digits = name;
            const long pid = parseNumber(digits, name + 32);
            if (pid <= 0 || *digits != '\0') continue;
            char path[48];
            std::memcpy(path, name, static_cast<std::size_t>(digits - name));
            std::memcpy(path + (digits - name), "/stat", 6);
            const int file = sysOpen(proc, path, O_RDONLY | O_CLOEXEC);
            if (file < 0) continue;
            char line[1024];
            const ssize_t size = sysRead(file, line, sizeof line);
            sysClose(file);
            if (size <= 0) continue;
            const char* close = nullptr;
            for (const char* c = line; c < line + size; ++c) {
                if (*c == ')') close = c;
            }
            if (close == nullptr || close + 4 > line + size) continue;
            const char state = close[2];
            const char* at = close + 4;
            if (parseNumber(at, line + size) == self && state != 'Z' && state != 'X') onChild(static_cast<pid_t>(pid));
        }
    }
    sysClose(proc);
}

int reapAll() {
    int reaped = 0;
    while (waitpid(-1, nullptr, WNOHANG) > 0) ++reaped;
    return reaped;
}

// Until a child changes state (prompt where SIGCHLD is blocked, as in the
// launcher), or a short while: a process that ignores SIGTERM sends no signal.
void waitForAChild() {
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    const timespec shortWhile{0, 20'000'000};
    sigtimedwait(&childSignal, nullptr, &shortWhile);
}

// The watchdog's own life, in the forked process: the program's pid and its
// end go to the launcher; when the launcher says so, or is gone, the program's
// descendants go, and then the watchdog.
[[noreturn]] void watch(int control, int report, pid_t program, std::chrono::milliseconds grace) {
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    const int children = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    const timespec shortWhile{0, 20'000'000};
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {children, POLLIN, 0}};
        sysPoll(fds, children >= 0 ? 2 : 1, children >= 0 ? nullptr : &shortWhile);
        signalfd_siginfo info;
        while (children >= 0 && sysRead(children, &info, sizeof info) > 0) {}
        int status = 0;
        for (pid_t ended; (ended = waitpid(-1, &status, WNOHANG)) > 0;) {  // orphans of the program too
            if (ended == program && sysWrite(report, &status, sizeof status) < 0) {}  // the launcher is gone
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char said = 0;
            const bool gently = sysRead(control, &said, 1) == 1 && said == kEndGently;
            endDescendants(gently ? grace : std::chrono::milliseconds(0));
            _exit(0);
        }
    }
}

}  // namespace

bool adoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1UL) == 0; }

int endDescendants(std::chrono::milliseconds grace) {
    const std::int64_t killAt = monotonicNs() + std::chrono::nanoseconds(grace).count();
    pid_t asked[1024];  // sent SIGTERM already; past this many, SIGKILL tells the rest
    std::size_t askedCount = 0;
    int ended = reapAll();
    for (;;) {
        bool any = false;
        const std::int64_t now = monotonicNs();
        if (now >= killAt + kGiveUpAfterNs) return ended;  // one that SIGKILL cannot end yet (in the kernel)
        const bool late = now >= killAt;
        forEachLiveChild([&](pid_t child) {
            any = true;
            if (late) {
                kill(child, SIGKILL);
                return;
            }
            for (std::size_t i = 0; i < askedCount; ++i) {
                if (asked[i] == child) return;
            }
            if (askedCount < sizeof asked / sizeof asked[0]) asked[askedCount++] = child;
            kill(child, SIGTERM);
            kill(child, SIGCONT);  // a stopped process would not see SIGTERM
        });
        if (!any) {
            ended += reapAll();
            // None left alive; a child that exits between the scan and here is reaped next time round.
            if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return ended;
        }
        waitForAChild();
        ended += reapAll();
    }
}

Watchdog::~Watchdog() {
    if (control_ >= 0) close(control_);
    if (report_ >= 0) close(report_);
}

bool Watchdog::start(const std::function<void()>& inProgram, std::chrono::milliseconds grace) {
    int control[2], report[2];
    if (pipe2(control, O_CLOEXEC) != 0) return false;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        return false;
    }
    watchdog_ = fork();
    if (watchdog_ < 0) return false;
    if (watchdog_ == 0) {
        sysClose(control[1]);
        sysClose(report[0]);
        prctl(PR_SET_CHILD_SUBREAPER, 1UL);
        const pid_t self = getpid();
        const pid_t program = fork();
        if (program == 0) {
            sysClose(control[0]);
            sysClose(report[1]);
            // The program must not outlive its watchdog: nothing would end it then.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != self) _exit(128 + SIGKILL);  // the watchdog died before that took effect
            inProgram();
            _exit(127);
        }
        if (program < 0 || sysWrite(report[1], &program, sizeof program) != sizeof program) _exit(127);
        // The launcher's files, sockets and terminal are not the watchdog's to hold open.
        const unsigned low = static_cast<unsigned>(std::min(control[0], report[1]));
        const unsigned high = static_cast<unsigned>(std::max(control[0], report[1]));
        if (low > 3) close_range(3, low - 1, 0);
        if (high > low + 1) close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0U, 0);
        watch(control[0], report[1], program, grace);
    }
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    report_ = report[0];
    if (read(report_, &program_, sizeof program_) != sizeof program_) program_ = -1;
    fcntl(report_, F_SETFL, O_NONBLOCK);
    return program_ > 0;
}

bool Watchdog::ended(int& status) {
    return report_ >= 0 && read(report_, &status, sizeof status) == static_cast<ssize_t>(sizeof status);
}

void Watchdog::finish() {
    if (watchdog_ <= 0) return;
    if (write(control_, &kEndGently, 1) < 0) {}  // a watchdog that is gone has nothing to end
    close(control_);
    control_ = -1;
    while (waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {}
    watchdog_ = -1;
}

}  // namespace sim::launcher
