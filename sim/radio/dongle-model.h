// The robots' side of the radio link, as the dongle and the robots' firmware
// see it: one 64-byte command packet in, one 64-byte reply packet out.
// Plain C++ with no USB and no knowledge of the PC library's code; the
// packets' layout is robot-wire.h.
#pragma once

#include <memory>

#include "radio/responder.h"
#include "radio/robot-wire.h"

namespace sim {

// The dongle: relays a command packet to the four robots of its slots and
// gathers their replies. A packet without the marker gets an all-silent reply.
class DongleModel {
  public:
    explicit DongleModel(std::shared_ptr<Responder> responder);
    Packet exchange(const Packet& command);

  private:
    std::shared_ptr<Responder> responder_;
};

}  // namespace sim
