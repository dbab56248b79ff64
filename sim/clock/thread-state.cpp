#include "thread-state.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim::clock {

namespace {

// The start of /proc/PID/task/TID/NAME; false if there is no such thread.
// Straight system calls: the keeper reads these at every exchange, and the
// launcher's own preloads (umockdev's) would wrap each call in several more.
bool readTaskFile(int pid, int tid, const char* name, char (&text)[512]) {
    if (pid <= 0 || tid <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/%s", pid, tid, name);
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return false;
    const ssize_t length = syscall(SYS_read, fd, text, sizeof text - 1);
    syscall(SYS_close, fd);
    if (length <= 0) return false;
    text[length] = '\0';
    return true;
}

}  // namespace

long long threadCpuTime(int pid, int tid) {
    char text[512];
    if (!readTaskFile(pid, tid, "schedstat", text)) return -1;
    return std::strtoll(text, nullptr, 10);  // the first field: ns on a processor
}

bool waitsOnFutex(int pid, int tid) {
    char text[512];
    if (!readTaskFile(pid, tid, "syscall", text)) return false;
    const long number = std::strtol(text, nullptr, 10);  // the first field: the system call it is in
    return number == SYS_futex
#ifdef SYS_futex_waitv
           || number == SYS_futex_waitv
#endif
        ;
}

ThreadState threadState(int pid, int tid) {
    char text[512];
    if (!readTaskFile(pid, tid, "stat", text)) return ThreadState::Gone;
    // "pid (name) S ...": the name may hold anything, so the state follows the last ')'.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] == '\0' || close[2] == '\0') return ThreadState::Gone;
    switch (close[2]) {
        case 'R':
        case 'D':
            return ThreadState::Runnable;
        case 'Z':
        case 'X':
            return ThreadState::Gone;
        default:
            return ThreadState::Blocked;
    }
}

}  // namespace sim::clock
