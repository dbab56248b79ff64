// What the stand-in libusb-1.0.dll answers from: one dongle, plugged in or not,
// whose robots answer from replies a test scripts per address. It records every
// command packet with the time it arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "radio/dongle-model.h"
#include "support/core/scripted-robots.h"

namespace standin {

using Clock = std::chrono::steady_clock;

struct RecordedPacket {
    Clock::time_point time;
    sim::Packet bytes;
};

using testsupport::ScriptedRobots;

class ScriptedDongle {
  public:
    ScriptedDongle();

    // Plugged in, nothing scripted, nothing recorded, counters at 0.
    void reset();
    void setPlugged(bool plugged);
    bool plugged() const;
    // While held, the dongle gets command packets but sends no reply: reads wait.
    void holdReplies(bool hold);
    // How often the dongle was plugged in: handles from an earlier plug-in are dead.
    int plugIns() const;
    ScriptedRobots& robots() { return *robots_; }

    // The host side: an open, a claim, a command packet out, a reply packet in.
    void opened();
    void closed();
    void claimed();
    // False when the dongle is unplugged.
    bool write(const sim::Packet& command);
    // The reply to the oldest unanswered command packet; nullopt if none comes
    // within `timeout` (or the dongle is unplugged).
    std::optional<sim::Packet> read(std::chrono::milliseconds timeout);

    std::vector<RecordedPacket> commandPackets() const;
    std::size_t commandCount() const;
    int claimCount() const;
    int openHandles() const;

  private:
    std::shared_ptr<ScriptedRobots> robots_;
    sim::DongleModel model_;
    mutable std::mutex mutex_;
    std::condition_variable replyReady_;
    bool plugged_ = true;
    int plugIns_ = 1;
    bool held_ = false;
    int claims_ = 0;
    int open_ = 0;
    std::vector<RecordedPacket> packets_;
    std::deque<sim::Packet> replies_;
};

ScriptedDongle& dongle();

}  // namespace standin
