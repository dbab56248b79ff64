#include "launcher/world-follower.h"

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
    while (reached_ + kWorldStep <= now) {
        world_->step(kWorldStep * 1e-9);
        reached_ += kWorldStep;
        if (stepped_) stepped_(reached_);
        if (reached_ >= nextSample_) {
            sample();
            nextSample_ += sampleEvery_;
        }
    }
}

void WorldFollower::finish(std::int64_t now) {
    follow(now);
    if (now > reached_) {
        world_->step(static_cast<double>(now - reached_) * 1e-9);
        reached_ = now;
    }
    sample();
}

}  // namespace sim::launcher
