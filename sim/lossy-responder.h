// Drops a share of another responder's replies at random, as a radio does.
#pragma once

#include <memory>
#include <mutex>
#include <random>

#include "dongle-model.h"

namespace sim {

// Passes each command to an inner responder and then discards some of the replies, so the inner
// one still handles the commands whose reply is lost.
class LossyResponder : public Responder {
  public:
    LossyResponder(std::shared_ptr<Responder> inner, double lossProbability, unsigned seed)
        : inner_(std::move(inner)), loss_(lossProbability), random_(seed) {}

    void beginPacket() override { inner_->beginPacket(); }

    std::optional<ReplySlot> reply(const RobotCommand& command) override {
        auto slot = inner_->reply(command);
        // Guards the random generator alone; the inner reply has already run outside the lock.
        std::lock_guard lock(mutex_);
        // The draw lies in [0, 1), so 0.25 drops about a quarter and 1.0 drops every reply.
        if (slot && loss_ > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < loss_) {
            return std::nullopt;
        }
        return slot;
    }

  private:
    std::shared_ptr<Responder> inner_;
    double loss_;
    std::mutex mutex_;
    std::mt19937 random_;
};

}  // namespace sim
