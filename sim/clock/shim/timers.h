// Timer descriptors (timerfd) that expire on simulated time. Each is an
// eventfd underneath, which becomes readable (holding the number of
// expirations, as a timer descriptor reads) once a wait of the program finds
// its simulated expiry passed.
#pragma once

#include <cstdint>

namespace sim::clock::shim {

// The earliest simulated expiry of an armed timer; kNoDeadline if none.
std::int64_t earliestTimer();
// Makes every timer whose expiry has passed readable; true if one was.
bool fireDueTimers();

}  // namespace sim::clock::shim
