// Which of the program's condition variables measure their time-outs on the
// monotonic clock, as pthread_cond_init was told by its attribute. A condition
// variable not seen there (statically initialised, made before the shim was
// loaded, or made for the real-time clock) is on the real-time clock, the C
// library's default. Safe from any number of threads; no allocation.
#pragma once

#include <pthread.h>

#include <ctime>

namespace sim::clock::shim {

// After a successful pthread_cond_init of `cond` for `clock`.
void noteCondClock(const pthread_cond_t* cond, clockid_t clock);
// Before pthread_cond_destroy: the address may hold another one next.
void forgetCond(const pthread_cond_t* cond);
clockid_t condClock(const pthread_cond_t* cond);

}  // namespace sim::clock::shim
