// What a thread of the program pays in simulated time for what it does: a
// fixed cost (the page's callCost) for each call into the library and each
// call of the shim's that it makes outside the library (clock reads, polls).
// Pure computation costs nothing. The cost is owed, not waited for at once:
// the thread runs ahead on its own time (the clock plus what it owes) and
// pays (waits for the clock to reach its own time) before it would pass the
// time another thread waits for and whenever it owes kLongestDebt; a wait of
// its own lasts at least until its own time. The library's own threads (made during a call into it)
// pay nothing: their polling depends on the wall clock.
#pragma once

#include <cstdint>

namespace sim::clock::shim {

// What the calling thread owes, in simulated ns (0 on the library's threads).
std::int64_t debt();
// The calling thread pays `callCost` for one call, and waits if its time has
// gone past what another thread waits for.
void chargeCall();
// Waits for the clock to reach the thread's own time.
void payDebt();
// A wait until `deadline` (kNoDeadline: for an event) takes the debt with it:
// the deadline to publish, at least the thread's own time (0 owed meanwhile).
// If the wait ends before that time (an event, a signal), endOwnWait makes
// what was not waited for owed again: time never runs backwards for a thread.
std::int64_t beginOwnWait(std::int64_t deadline);
void endOwnWait();
// The thread has just begun to run again: the times others wait for may have changed.
void forgetHorizon();

// Calls into the library (library-calls.cpp): the outermost is charged, and a
// thread created during one is the library's.
void enterLibrary();
void leaveLibrary();
bool insideLibrary();
// True on a thread of the program outside the library: it pays for its calls.
bool paysForCalls();
void becomeLibraryThread();

// The start-up check runs on a clock of its own: what the thread owes stays the run's.
std::int64_t setDebt(std::int64_t owed);

}  // namespace sim::clock::shim
