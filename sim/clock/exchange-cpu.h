// The exchange's processor. On the fast link an exchange is a chain of
// hand-offs in which one thread runs at a time: the keeper wakes the library's
// link thread, which hands its packet to the fast link's thread, takes the
// reply and waits on the clock again, which wakes the keeper. Between two
// processors each hand-off wakes an idle one (13-33 us on a virtual machine);
// on one it is a switch (about 4 us). So the keeper, left to the scheduler,
// names in the clock page the processor it runs on, and those two threads keep
// to it: when that processor is busy the scheduler moves the keeper, and they
// follow at their next hand-off. The program's own threads are left alone.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

namespace sim::clock {

class ExchangeCpu {
  public:
    // Keeps the calling thread to processor `cpu` (none when negative); a
    // processor it may not use is tried once. True while the thread keeps to it.
    bool follow(std::int32_t cpu) {
        if (cpu < 0 || cpu == asked_) return kept_;
        asked_ = cpu;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        kept_ = sched_setaffinity(0, sizeof set, &set) == 0;
        return kept_;
    }
    bool follow(const std::atomic<std::int32_t>& cpu) { return follow(cpu.load(std::memory_order_relaxed)); }
    // The processor the thread keeps to; -1 if none.
    std::int32_t cpu() const { return kept_ ? asked_ : -1; }

  private:
    std::int32_t asked_ = -1;
    bool kept_ = false;
};

}  // namespace sim::clock
