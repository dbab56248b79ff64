// The launcher's side of the exchange's processor (exchange-cpu.h): the
// keeper takes the processor it starts on and keeps to it, so that the
// scheduler does not move it away from the threads that follow it at every
// wake (a keeper left free was woken on the other, idle processor while the
// link thread still ran, and every exchange moved them both). Once the
// processor keeps the keeper waiting for it too long (another program runs
// there), the keeper moves on to the next one it may use.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "clock/exchange-cpu.h"

namespace sim::clock {

class ExchangeCpuChooser {
  public:
    // Not yet chosen: the first look() chooses, on the thread that keeps to it.
    explicit ExchangeCpuChooser(std::atomic<std::int32_t>& named) : named_(named) {}
    // On the keeper's thread, each round: chooses, or looks how long the
    // thread has waited for its processor, at most every kLookEvery.
    void look(std::int64_t wallNow);

    static constexpr std::int64_t kLookEvery = 100'000'000;  // wall ns
  private:
    void keepTo(std::size_t index);

    std::atomic<std::int32_t>& named_;
    std::vector<int> allowed_;  // the processors the thread may use, as it started
    std::size_t at_ = 0;
    ExchangeCpu self_;
    std::int64_t lookedAt_ = -1;
    long long waited_ = -1;  // ns the thread had waited for a processor at the last look
};

}  // namespace sim::clock
