// What the program under the launcher starts ends with it. The launcher is the
// subreaper of its descendants: a process whose parent ends becomes the
// launcher's child rather than init's, however often it forked or whatever
// session it started, so that the launcher can end them all before the
// dongle they talk to goes away.
#pragma once

#include <chrono>

namespace sim::launcher {

// Makes orphaned descendants of this process its children. False if the kernel refuses.
bool adoptOrphans();

// Ends every child of this process and, as they are reparented here, theirs:
// SIGTERM at once, SIGKILL to whatever is left after `grace`; reaps them all.
// Returns how many processes were ended. Wakes as soon as a child ends where
// the caller blocks SIGCHLD (and takes that signal).
int endDescendants(std::chrono::milliseconds grace);

}  // namespace sim::launcher
