// Starting, stopping and pausing the link: the dongle and the communication thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "concurrency/kept-sync.h"

namespace mirevo {

// Link control's part of the library's context.
struct LinkControl {
    // Taken by the application-side link control only.
    Kept<std::mutex> controlMutex;
    bool dongleOpened;   // guarded by controlMutex
    bool threadRunning;  // guarded by controlMutex

    bool stopRequested;  // application writes, communication thread reads: atomic accesses
    // The thread's end, for a stop that waits for it a limited time.
    Kept<std::mutex> endMutex;
    Kept<std::condition_variable> endSignal;
    bool threadEnded;  // guarded by endMutex
    // A paused thread sleeps on this until a resume or a stop; each of those
    // changes its flag first, then passes through the mutex and notifies, so that the
    // sleeper, which tests the flags under the mutex, cannot miss it.
    Kept<std::mutex> wakeMutex;
    Kept<std::condition_variable> wakeSignal;
};

// Application side. Starts and stops take turns under one lock, so that several
// application threads may call them; the communication thread never takes it.

// Starts the link unless its thread runs already (a second thread would share
// the packet buffers): opens the dongle, or keeps the one that a start whose
// thread could not be created left open, writes the packet marker and creates
// the thread. `beforeThread`, if given, runs under the lock just before the
// thread would be created, also when the link runs already.
void startLink(void (*beforeThread)() = nullptr);
// Ends the communication thread, promptly in every state, then closes the dongle.
void stopLink();
// Wakes a paused or pacing communication thread to look at the pause flag and the stop request.
void wakeCommThread();

// Communication thread side.
bool linkStopRequested();
// Blocks, using no processor, while the link is paused and no stop is requested.
void sleepWhilePaused();
// The thread's last call: lets a stop that waits for it go on at once.
void commThreadEnded();

}  // namespace mirevo
