// Pause and single step for a lockstep run, between the virtual dongle and the
// world: while paused, a command packet waits here before it reaches the
// world, so the world's time stands still and the program's link waits inside
// its USB transfer; a step lets one packet through.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dongle/dongle-model.h"
#include "web/time-control.h"

namespace sim::launcher {

class PauseGate : public sim::Responder, public web::TimeControl {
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
    // For the end of the run: nothing waits here any more, paused or not.
    void open();

  private:
    std::shared_ptr<sim::Responder> world_;
    const bool pausable_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool paused_ = false, open_ = false;
    std::uint64_t steps_ = 0;  // packets let through while paused, not yet taken
};

}  // namespace sim::launcher
