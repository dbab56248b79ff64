#include "clock/exchange-cpu-chooser.h"

#include <sched.h>

#include <fstream>

namespace sim::clock {
namespace {

// How long the calling thread has waited for a processor while runnable, in
// ns (the second figure of its schedstat); -1 if the kernel does not say.
long long waitedForProcessor() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0, waiting = -1;
    if (!(stat >> running >> waiting)) return -1;
    return waiting;
}

}  // namespace

void ExchangeCpuChooser::keepTo(std::size_t index) {
    at_ = index;
    const int cpu = allowed_[at_];
    if (self_.follow(cpu)) named_.store(cpu, std::memory_order_relaxed);
}

void ExchangeCpuChooser::look(std::int64_t wallNow) {
    if (lookedAt_ < 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        const int current = sched_getcpu();
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &set)) continue;
            if (cpu == current) at_ = allowed_.size();
            allowed_.push_back(cpu);
        }
        lookedAt_ = wallNow;
        waited_ = waitedForProcessor();
        if (allowed_.size() > 1) keepTo(at_);  // alone on one, there is nothing to keep to
        return;
    }
    if (allowed_.size() < 2 || wallNow - lookedAt_ < kLookEvery) return;
    const long long waited = waitedForProcessor();
    const bool crowded = waited >= 0 && waited_ >= 0 && (waited - waited_) * 3 > wallNow - lookedAt_;
    lookedAt_ = wallNow;
    waited_ = waited;
    if (crowded) keepTo((at_ + 1) % allowed_.size());
}

}  // namespace sim::clock
