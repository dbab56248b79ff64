/*
 * Holds the thread in beginPacket() on a condition variable until the gate is unpaused, has a step
 * to spend or is opened; one mutex guards the flags and the step count.
 */
#include "launcher/pause-gate.h"

namespace sim::launcher {

void PauseGate::beginPacket() {
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !paused_ || steps_ > 0 || open_; });
        if (paused_ && steps_ > 0) --steps_;
    }
    // Called with the mutex released, so pause() and step() need not wait for the world's work.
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

void PauseGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    wake_.notify_all();
}

}  // namespace sim::launcher
