#include "web/playhead.h"

#include <algorithm>
#include <cmath>

namespace sim::web {

void Playhead::advance(std::chrono::nanoseconds wall, std::int64_t ready) {
    if (!playing_) return;
    const std::int64_t wanted = rate_ > 0 ? position_ + std::llround(static_cast<double>(wall.count()) * rate_) : ready;
    // Waits for the world where it is not run that far yet; never goes back for it.
    position_ = std::min(std::max(position_, std::min(wanted, ready)), end_);
    if (position_ >= end_) playing_ = false;
}

void Playhead::play() {
    if (position_ >= end_) seek(0);
    playing_ = true;
}

void Playhead::seek(std::int64_t ns) {
    position_ = std::clamp<std::int64_t>(ns, 0, end_);
    ++jumps_;
}

void Playhead::step(std::int64_t by) {
    if (!playing_) position_ = std::min(position_ + by, end_);
}

}  // namespace sim::web
