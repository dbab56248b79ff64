// Keeps the supervisor's changes and the program's exchanges apart, first in
// the chain from the dongle to the world: a change waits for the packet the
// world is answering, so the recording holds the two in the order the world
// saw them and a replay does them in that order too.
#pragma once

#include <memory>
#include <mutex>

#include "radio/responder.h"

namespace sim::control {

class ExchangeOrder : public Responder {
  public:
    ExchangeOrder(std::shared_ptr<Responder> next, std::shared_ptr<std::mutex> order)
        : next_(std::move(next)), order_(std::move(order)) {}

    void received(const Packet& packet) override {
        order_->lock();  // until endPacket(), on this same thread
        next_->received(packet);
    }
    void beginPacket() override { next_->beginPacket(); }
    std::optional<ReplySlot> reply(const RobotCommand& command) override { return next_->reply(command); }
    void endPacket() override {
        next_->endPacket();
        order_->unlock();
    }

  private:
    std::shared_ptr<Responder> next_;
    std::shared_ptr<std::mutex> order_;
};

}  // namespace sim::control
