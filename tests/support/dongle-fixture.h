// One virtual dongle per test binary, behind the real libusb. Tests script the
// robots' replies per address and read back every command packet the dongle got.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "dongle/dongle-model.h"
#include "dongle/virtual-dongle.h"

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

sim::VirtualDongle& dongle();
ScriptedRobots& robots();

// Before each test: dongle plugged in, no fault, no scripts, no recorded packets.
class DongleTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace testsupport
