#include "radio/dongle-model.h"

namespace sim {

DongleModel::DongleModel(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}

Packet DongleModel::exchange(const Packet& command) {
    Packet reply{};
    responder_->received(command);
    if (command[0] == kPacketMarker) {
        responder_->beginPacket();
        for (int k = 0; k < kSlotsPerPacket; ++k) {
            const auto slot = responder_->reply(decodeCommandSlot(command, k));
            if (slot) putReplySlot(reply, k, *slot);
        }
    }
    responder_->endPacket();
    return reply;
}

}  // namespace sim
