#include "clock/pause-gate.h"

#include "clock/simulated-clock.h"

namespace sim::clock {

void PauseGate::beginPacket() {
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        wake_.wait(lock, [this] { return !paused_ || steps_ > 0 || open_; });
        --waiting_;
        if (paused_ && steps_ > 0) --steps_;
        ++passed_;
    }
    world_->beginPacket();
}

void PauseGate::pause() {
    std::lock_guard lock(mutex_);
    paused_ = pausable_;
    steps_ = 0;
}

void PauseGate::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        steps_ = 0;
    }
    wake_.notify_all();
}

void PauseGate::step() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) return;
        ++steps_;
    }
    wake_.notify_all();
}

bool PauseGate::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

std::optional<std::uint64_t> PauseGate::heldAfter() const {
    std::lock_guard lock(mutex_);
    if (!paused_ || open_ || steps_ > 0 || waiting_ == 0) return std::nullopt;
    return passed_;
}

void PauseGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    wake_.notify_all();
}

double PauseGate::speed() const {
    SimulatedClock* clock = clock_.load();
    return clock != nullptr ? clock->speed() : 1.0;
}

void PauseGate::setSpeed(double speed) {
    SimulatedClock* clock = clock_.load();
    if (clock != nullptr && validSpeed(speed)) clock->setSpeed(speed);
}

}  // namespace sim::clock
