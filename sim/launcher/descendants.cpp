#include "launcher/descendants.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace sim::launcher {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUpAfter = std::chrono::seconds(5);

// The live (not yet zombie) children of this process, read from /proc: a
// child's /proc/PID/stat gives its state and parent after the command name,
// which may itself hold spaces and parentheses.
std::vector<pid_t> liveChildren() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "re");
        if (file == nullptr) continue;
        char line[1024];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read) continue;
        const char* close = std::strrchr(line, ')');
        char state = 0;
        long parent = 0;
        if (close == nullptr || std::sscanf(close + 1, " %c %ld", &state, &parent) != 2) continue;
        if (parent == self && state != 'Z' && state != 'X') children.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return children;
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

}  // namespace

bool adoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1UL) == 0; }

int endDescendants(std::chrono::milliseconds grace) {
    const auto killAt = Clock::now() + grace;
    std::set<pid_t> asked;  // sent SIGTERM already
    int ended = reapAll();
    for (;;) {
        const std::vector<pid_t> children = liveChildren();
        if (children.empty()) {
            ended += reapAll();
            // None left alive; a child that exits between the scan and here is reaped next time round.
            if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return ended;
        }
        const auto now = Clock::now();
        if (now >= killAt + kGiveUpAfter) return ended;  // one that SIGKILL cannot end yet (in the kernel)
        const bool late = now >= killAt;
        for (const pid_t child : children) {
            if (late) {
                kill(child, SIGKILL);
            } else if (asked.insert(child).second) {
                kill(child, SIGTERM);
                kill(child, SIGCONT);  // a stopped process would not see SIGTERM
            }
        }
        waitForAChild();
        ended += reapAll();
    }
}

}  // namespace sim::launcher
