#include "launcher/world-follower.h"

#include <algorithm>

namespace sim::launcher {

WorldFollower::WorldFollower(std::shared_ptr<world::World> world, std::int64_t sampleEvery, Sampler sampler)
    : world_(std::move(world)), sampleEvery_(sampleEvery), sampler_(std::move(sampler)) {}

void WorldFollower::sample() {
    if (sampler_) sampler_(world_->snapshot());
}

void WorldFollower::follow(std::int64_t now) {
    if (reached_ == 0 && nextSample_ == 0) {
        sample();  // the start
        nextSample_ = sampleEvery_;
    }
    while (reached_ + kWorldStep <= now && (!furthest_ || reached_ + kWorldStep <= furthest_())) {
        world_->step(kWorldStep * 1e-9);
        reached_ += kWorldStep;
        if (reached_ >= nextSample_) {
            sample();
            nextSample_ += sampleEvery_;
        }
        // Last: a supervisor told that the world is held there changes it only after the sample.
        if (stepped_) stepped_(reached_);
    }
}

void WorldFollower::finish(std::int64_t now) {
    if (furthest_) now = std::min(now, furthest_());
    follow(now);
    if (now > reached_) {
        world_->step(static_cast<double>(now - reached_) * 1e-9);
        reached_ = now;
    }
    sample();
}

}  // namespace sim::launcher
