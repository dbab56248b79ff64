#include "control/hold.h"

#include <algorithm>
#include <climits>

namespace sim::control {

std::int64_t Hold::furthest() const {
    std::lock_guard lock(mutex_);
    if (free_) return INT64_MAX;
    std::int64_t limit = hold_ ? *hold_ : INT64_MAX;
    if (afterPackets_) limit = std::min(limit, worldAt_ + kWorldStepNs);  // one step at a time, counting
    if (every_ > 0 && wait_) limit = std::min(limit, (worldAt_ / kWorldStepNs / every_ + 1) * every_ * kWorldStepNs);
    if (throttled_) limit = std::min(limit, worldAt_);
    return limit;
}

Hold::Stepped Hold::stepped(std::int64_t ns, std::uint64_t packets) {
    std::lock_guard lock(mutex_);
    worldAt_ = ns;
    Stepped result;
    if (free_) return result;
    result.notify = every_ > 0 && (ns / kWorldStepNs) % every_ == 0;
    if (result.notify && wait_) hold_ = ns;
    if (afterPackets_ && packets >= *afterPackets_) {
        afterPackets_.reset();
        hold_ = ns;
    }
    result.held = hold_ && *hold_ == ns;
    return result;
}

bool Hold::held() const {
    std::lock_guard lock(mutex_);
    return !free_ && hold_ && *hold_ == worldAt_;
}

std::int64_t Hold::worldAt() const {
    std::lock_guard lock(mutex_);
    return worldAt_;
}

void Hold::holdAt(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    const std::int64_t step = (std::max<std::int64_t>(ns, 0) + kWorldStepNs - 1) / kWorldStepNs * kWorldStepNs;
    hold_ = std::max(step, worldAt_);
    afterPackets_.reset();
}

void Hold::pause(std::int64_t clockNs) {
    std::lock_guard lock(mutex_);
    const std::int64_t next = std::max((std::max<std::int64_t>(clockNs, 0) + kWorldStepNs - 1) / kWorldStepNs * kWorldStepNs,
                                       worldAt_);
    if (!hold_ || *hold_ > next) hold_ = next;
    afterPackets_.reset();
}

void Hold::holdAfter(std::uint64_t packets) {
    std::lock_guard lock(mutex_);
    hold_.reset();
    afterPackets_ = packets;
}

void Hold::release() {
    std::lock_guard lock(mutex_);
    hold_.reset();
    afterPackets_.reset();
}

void Hold::notifyEvery(std::int64_t steps, bool wait) {
    std::lock_guard lock(mutex_);
    every_ = steps;
    wait_ = wait;
}

void Hold::throttle(bool on) {
    std::lock_guard lock(mutex_);
    throttled_ = on;
}

void Hold::letGo() {
    std::lock_guard lock(mutex_);
    free_ = true;
}

}  // namespace sim::control
