// The wait between two exchanges: a sleep until a margin before the slot, then
// a short poll of the clock. The margin follows how late the sleep wakes on
// this machine: just enough that 99 exchanges in 100 start at most a small
// budget late, and no poll longer than that.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace mirevo {

// The spin margin, learned from the sleeps' lateness: the 99th percentile of
// the last window of sleeps less the lateness that an exchange may have, within
// fixed bounds. Until the first window is full it is the starting margin.
class SpinMargin {
  public:
    static constexpr std::chrono::microseconds kStart{100};
    static constexpr std::chrono::microseconds kMost{100};  // the longest the thread ever polls
    static constexpr std::chrono::microseconds kLateBudget{40};
    static constexpr std::size_t kWindow = 250;  // about a second of exchanges

    std::chrono::microseconds current() const { return margin_; }
    // How long after its deadline one sleep returned.
    void noteLateness(std::chrono::nanoseconds late);

  private:
    std::array<std::int64_t, kWindow> lateNs_{};
    std::size_t filled_ = 0;
    std::chrono::microseconds margin_ = kStart;
};

// Paces the communication thread; one per thread.
class SlotPacer {
  public:
    using Clock = std::chrono::steady_clock;
    // Returns the first clock reading more than `intervalUs` whole microseconds
    // after `lastPacket`, or an earlier one as soon as `stopRequested` is true.
    Clock::time_point waitForNextSlot(Clock::time_point lastPacket, std::int64_t intervalUs,
                                      bool (*stopRequested)());
    const SpinMargin& margin() const { return margin_; }

  private:
    SpinMargin margin_;
};

}  // namespace mirevo
