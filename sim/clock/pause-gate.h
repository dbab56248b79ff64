// Pause and single step for a run on simulated time, between the virtual
// dongle and the world: while paused, a command packet waits here before it
// reaches the world, so the world's time stands still and the program's link
// waits inside its USB transfer (which holds the clock); a step lets one
// packet through. The run's speed is its clock's, which the gate hands on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "clock/time-control.h"
#include "radio/responder.h"

namespace sim::clock {

class SimulatedClock;

class PauseGate : public sim::Responder, public TimeControl {
  public:
    // A world that steps on its own clock (real time) cannot be paused here: `pausable` false.
    PauseGate(std::shared_ptr<sim::Responder> world, bool pausable) : world_(std::move(world)), pausable_(pausable) {}

    void beginPacket() override;
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand& command) override { return world_->reply(command); }

    bool canPause() const override { return pausable_; }
    void pause() override;
    void resume() override;
    void step() override;
    bool paused() const override;
    bool held() const override { return heldAfter().has_value(); }
    // While held: how many packets the gate has let through, which stays so
    // until a step or a resume; nullopt when not held.
    std::optional<std::uint64_t> heldAfter() const;
    // For the end of the run: nothing waits here any more, paused or not.
    void open();

    // The run's clock, once it is made (it outlives the gate's use); none on the wall clock.
    void setClock(SimulatedClock* clock) { clock_.store(clock); }
    bool canSetSpeed() const override { return clock_.load() != nullptr; }
    double speed() const override;
    void setSpeed(double speed) override;

  private:
    std::shared_ptr<sim::Responder> world_;
    const bool pausable_;
    std::atomic<SimulatedClock*> clock_{nullptr};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool paused_ = false, open_ = false;
    std::uint64_t steps_ = 0;  // packets let through while paused, not yet taken
    int waiting_ = 0;          // packets waiting here now
    std::uint64_t passed_ = 0;  // packets let through so far
};

}  // namespace sim::clock
