// What the program under the launcher starts ends with it. The program runs
// under a watchdog process that is the subreaper of its descendants: a process
// whose parent ends becomes the watchdog's child rather than init's, however
// often it forked or whatever session it started, so that they can all be
// ended before the dongle they talk to goes away, and at once if the launcher
// itself is killed (the watchdog sees its pipe from the launcher close).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace sim::launcher {

// Makes orphaned descendants of this process its children. False if the kernel refuses.
bool adoptOrphans();

// Ends every child of this process and, as they are reparented here, theirs:
// SIGTERM at once, SIGKILL to whatever is left after `grace` (at once for 0);
// reaps them all. Returns how many processes were ended. Wakes as soon as a
// child ends where the caller blocks SIGCHLD. Safe in a child forked from
// threads: it allocates nothing and calls only async-signal-safe functions.
int endDescendants(std::chrono::milliseconds grace);

// The program, started under its watchdog.
class Watchdog {
  public:
    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Forks the watchdog, which forks the program's process: `inProgram` runs
    // there and must exec or _exit. Called where SIGCHLD is blocked. False,
    // with errno set, when a fork fails.
    // `grace`: from SIGTERM to SIGKILL for what the program leaves behind, at finish().
    bool start(const std::function<void()>& inProgram, std::chrono::milliseconds grace);
    pid_t program() const { return program_; }
    pid_t pid() const { return watchdog_; }
    // Readable once the program has ended: then ended() gives its wait status.
    int endFd() const { return report_; }
    bool ended(int& status);
    // Ends what the program left behind (SIGTERM, SIGKILL after the grace) and the watchdog with it.
    void finish();

  private:
    pid_t watchdog_ = -1, program_ = -1;
    int control_ = -1;  // the launcher's end: its closing ends everything at once
    int report_ = -1;   // the program's pid, then its wait status
};

}  // namespace sim::launcher
