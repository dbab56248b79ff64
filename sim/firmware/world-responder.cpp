#include "firmware/world-responder.h"

#include <chrono>

namespace sim::firmware {

WorldResponder::WorldResponder(std::shared_ptr<world::World> world, TimeMode mode, const RadioOptions& radio)
    : world_(std::move(world)), firmware_(*world_, radio), mode_(mode) {}

WorldResponder::~WorldResponder() { stop(); }

void WorldResponder::start() {
    if (mode_ != TimeMode::RealTime) return;
    std::lock_guard lock(mutex_);
    if (stepper_.joinable()) return;
    stopping_ = false;
    stepper_ = std::thread([this] { run(); });
}

void WorldResponder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (stepper_.joinable()) stepper_.join();
}

// Steps on an absolute schedule so that simulated time keeps pace with the
// monotonic clock; after a long stall it drops the lost time instead of racing.
void WorldResponder::run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRealTimeStep));
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
        lock.unlock();
        world_->step(kRealTimeStep);
        lock.lock();
        next += period;
        const auto now = Clock::now();
        if (now - next > 10 * period) next = now + period;
    }
}

void WorldResponder::beginPacket() {
    firmware_.beginPacket();  // counted before the world moves on, so that the step's observers see it
    if (mode_ == TimeMode::Lockstep) world_->step(kLockstepStep);
}

std::optional<sim::ReplySlot> WorldResponder::reply(const sim::RobotCommand& command) {
    return firmware_.respond(command);
}

}  // namespace sim::firmware
