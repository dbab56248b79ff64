#include "mirevo-lib/slot-pacing.h"

#include <algorithm>

#include "mirevo-lib/pacing-sleep.h"

namespace mirevo {
namespace {

constexpr std::size_t kCoveredRank = SpinMargin::kWindow * 99 / 100;

}  // namespace

void SpinMargin::noteLateness(std::chrono::nanoseconds late) {
    lateNs_[filled_++] = late.count();
    if (filled_ < kWindow) return;
    filled_ = 0;
    std::nth_element(lateNs_.begin(), lateNs_.begin() + kCoveredRank, lateNs_.end());
    const auto covered = std::chrono::ceil<std::chrono::microseconds>(std::chrono::nanoseconds(lateNs_[kCoveredRank]));
    margin_ = std::clamp(covered - kLateBudget, std::chrono::microseconds(0), kMost);
}

SlotPacer::Clock::time_point SlotPacer::waitForNextSlot(Clock::time_point lastPacket, std::int64_t intervalUs,
                                                        bool (*stopRequested)()) {
    // Whole microseconds, as the interval is counted: the first reading past it.
    const auto due = lastPacket + std::chrono::microseconds(intervalUs + 1);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration_cast<std::chrono::microseconds>(now - lastPacket).count() > intervalUs) return now;
        if (stopRequested()) return now;
        const Clock::time_point wake = due - margin_.current();
        if (now >= wake) continue;  // the poll: never longer than the margin
        pacingSleepUntil(wake);
        const Clock::time_point woke = Clock::now();
        if (woke >= wake) margin_.noteLateness(woke - wake);  // not when a wake cut it short
    }
}

}  // namespace mirevo
