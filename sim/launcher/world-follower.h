// The world on the simulated clock: it steps in whole 4 ms steps as the clock
// passes them (so that it is never more than one step behind the program), and
// the launcher's samples (the picture's path points) are taken on simulated
// time, every `sampleEvery` of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "clock/simulated-clock.h"
#include "world/world.h"

namespace sim::launcher {

inline constexpr std::int64_t kWorldStep = 4'000'000;  // ns

class WorldFollower : public clock::TimeFollower {
  public:
    using Sampler = std::function<void(const world::Snapshot&)>;
    WorldFollower(std::shared_ptr<world::World> world, std::int64_t sampleEvery, Sampler sampler);

    // Steps the world through every whole step up to `now` (simulated ns).
    void follow(std::int64_t now) override;
    // Told of each whole step the world has taken, on the keeper's thread, with
    // its time, once all that follows the step has seen it.
    void onStep(std::function<void(std::int64_t)> stepped) { stepped_ = std::move(stepped); }
    // How far the world may go (simulated ns): a supervisor holds it there, though the clock be on.
    void limitTo(std::function<std::int64_t()> furthest) { furthest_ = std::move(furthest); }
    // Steps the world the rest of the way to `now` (or its limit) and takes a last sample.
    void finish(std::int64_t now) override;

  private:
    void sample();

    std::shared_ptr<world::World> world_;
    std::int64_t sampleEvery_;
    Sampler sampler_;
    std::function<void(std::int64_t)> stepped_;
    std::function<std::int64_t()> furthest_;
    std::int64_t reached_ = 0;      // simulated ns the world has been stepped to
    std::int64_t nextSample_ = 0;
};

}  // namespace sim::launcher
