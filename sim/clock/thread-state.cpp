#include "thread-state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace sim::clock {

ThreadState threadState(int pid, int tid) {
    if (pid <= 0 || tid <= 0) return ThreadState::Gone;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", pid, tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ThreadState::Gone;
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return ThreadState::Gone;
    text[length] = '\0';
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
