// What the benchmarks read off the link's thread from outside it: its CPU time
// and how the system schedules it.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

namespace linkbench {

// CPU seconds the thread has used so far.
double threadCpuSeconds(pthread_t thread);
// "yes (SCHED_FIFO 5)", "no (SCHED_OTHER)" and the like.
std::string realtimeState(pthread_t thread);
// The value at quantile q (0..1) of an ascending list; 0 for an empty one.
double quantile(const std::vector<double>& sorted, double q);

}  // namespace linkbench
