// Stands between the dongle and the world during a run with --record: every
// command packet goes to the recording with the world steps done when it came,
// then on to the world as before.
#pragma once

#include <cmath>
#include <memory>

#include "launcher/world-follower.h"
#include "radio/dongle-model.h"
#include "launcher/recording-file.h"
#include "world/world.h"

namespace sim::launcher {

class PacketRecorder : public Responder {
  public:
    PacketRecorder(std::shared_ptr<Responder> world, std::shared_ptr<world::World> stepped,
                   std::shared_ptr<RecordingWriter> writer)
        : world_(std::move(world)), stepped_(std::move(stepped)), writer_(std::move(writer)) {}

    void received(const Packet& packet) override {
        writer_->packet(std::llround(stepped_->time() * 1e9 / kWorldStep), packet);
        world_->received(packet);
    }
    void beginPacket() override { world_->beginPacket(); }
    std::optional<ReplySlot> reply(const RobotCommand& command) override { return world_->reply(command); }

  private:
    std::shared_ptr<Responder> world_;
    std::shared_ptr<world::World> stepped_;
    std::shared_ptr<RecordingWriter> writer_;
};

}  // namespace sim::launcher
