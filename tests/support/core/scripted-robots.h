// Robots whose replies a test scripts, behind any dongle: the virtual one under
// libusb, the Windows stand-in, a dongle model called directly.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "radio/dongle-model.h"

namespace testsupport {

// Robots whose replies a test decides: each address answers from its queue of
// scripted slots, then with its standing reply if it has one; others stay silent.
class ScriptedRobots : public sim::Responder {
  public:
    void queue(std::uint16_t address, const sim::ReplySlot& reply);
    void answerAlways(std::uint16_t address, const sim::ReplySlot& reply);
    void clear();
    // Command slots the robots were sent, oldest first.
    std::vector<sim::RobotCommand> commandsFor(std::uint16_t address) const;
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand& command) override;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::deque<sim::ReplySlot>> queued_;
    std::map<std::uint16_t, sim::ReplySlot> standing_;
    std::map<std::uint16_t, std::vector<sim::RobotCommand>> seen_;
};

}  // namespace testsupport
