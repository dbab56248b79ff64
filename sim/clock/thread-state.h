// What the kernel says a thread of another process is doing.
#pragma once

namespace sim::clock {

enum class ThreadState { Runnable, Blocked, Gone };

// Runnable: running, waiting for a processor, or in an uninterruptible wait
// (a page fault); Blocked: asleep in the kernel or stopped; Gone: no such thread.
ThreadState threadState(int pid, int tid);

// How long the thread has run on a processor, in ns; -1 if it is gone.
long long threadCpuTime(int pid, int tid);

// True if the thread sleeps in a futex wait: on a lock or on another thread
// of its program, not on the world outside.
bool waitsOnFutex(int pid, int tid);

}  // namespace sim::clock
