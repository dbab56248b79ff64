// A launcher run on simulated time: the clock keeper, what follows it (the
// launcher's world), and what the program needs to follow it too (the shim
// preloaded, the page named in its environment).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock-keeper.h"

namespace sim::clock {

// Where the shim is: beside the launcher in a build tree, or where it is installed.
std::string findShim();

// What moves on with the clock: shown the time as the keeper passes it (on the
// keeper's thread), and once more at the end, when the clock has stopped.
class TimeFollower {
  public:
    virtual ~TimeFollower() = default;
    virtual void follow(std::int64_t now) = 0;  // simulated ns
    virtual void finish(std::int64_t now) = 0;
};

class SimulatedClock {
  public:
    // speed: times the wall clock, 0 as fast as possible; end: simulated
    // seconds at which the clock stops; callCost: simulated ns that each call
    // of a program thread costs (shim/call-charge.h). Throws std::runtime_error if the shim
    // or the page cannot be had.
    SimulatedClock(const std::string& folder, std::unique_ptr<TimeFollower> follower, double speed,
                   std::optional<double> end, std::int64_t callCost);

    // The program's environment: this process's, with the shim first in
    // LD_PRELOAD and the page named.
    const std::vector<std::string>& environment() const { return environment_; }

    int holdForProgram() { return keeper_->holdForProgram(); }
    void programStarting(int slot) { keeper_->programStarting(slot); }
    // How far the clock may go, and that it has changed (clock-keeper.h).
    void setLimit(ClockKeeper::Limit limit) { keeper_->setLimit(std::move(limit)); }
    void wake() { keeper_->wake(); }
    // For the fast link: the processor its thread keeps to (exchange-cpu.h). Before start().
    const std::atomic<std::int32_t>& nameExchangeCpu() { return keeper_->nameExchangeCpu(); }
    void start() { keeper_->start(); }
    // Stops the clock and brings its follower to its time.
    void finish();

    int endFd() const { return keeper_->endFd(); }
    bool reachedEnd() const { return keeper_->reachedEnd(); }
    std::int64_t nanoseconds() const { return keeper_->now(); }
    double seconds() const { return static_cast<double>(keeper_->now()) * 1e-9; }
    // Times the wall clock, 0 as fast as possible: the keeper follows it from its next round.
    void setSpeed(double speed) { keeper_->setSpeed(speed); }
    double speed() const { return keeper_->speed(); }

  private:
    std::unique_ptr<TimeFollower> follower_;
    std::unique_ptr<ClockKeeper> keeper_;
    std::vector<std::string> environment_;
};

}  // namespace sim::clock
