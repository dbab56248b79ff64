// mirevo-sim --web: the live page of a run. Serves the page, greets each tab
// with the arena and hands the world's frames to the server at a steady rate;
// the page's pause, resume, step and speed reach the run's TimeControl.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "clock/pace-meter.h"
#include "clock/time-control.h"
#include "web/listen-address.h"
#include "web/live-frames.h"
#include "web/web-server.h"

namespace sim::web {

class LivePage {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kFrameInterval = std::chrono::milliseconds(40);

    // Throws std::runtime_error when it cannot listen. `control` outlives the page.
    LivePage(const ListenAddress& address, const std::string& pageFolder, const world::Arena& arena,
             const world::Snapshot& start, const RunFacts& facts, clock::TimeControl& control);

    std::string url() const { return server_.url(); }
    std::string warning() const { return server_.warning(); }  // see WebServer
    // Whether a frame is due (the last one is kFrameInterval old) and a tab is open to take it.
    bool wantsFrame(Clock::time_point now);
    // Hands a frame to every tab; returns at once. `held`: the control was held
    // (TimeControl::held) before the snapshot was taken, so the snapshot is where the run stands still.
    void send(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates, bool held);
    // The run's last frame, sent to every tab before the page closes (a tab that does not read gets 1 s).
    void sendLast(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates);

  private:
    void hear(const std::string& message);

    clock::TimeControl& control_;
    clock::PaceMeter pace_;  // of the frames sent
    const std::string greeting_;
    Clock::time_point nextFrame_{};
    WebServer server_;  // last: its threads use the members above until it is gone
};

// The page's files: beside an installed launcher in its share folder,
// otherwise in the source tree it was built from; empty when neither is there.
std::string findPageFolder(const std::string& executableFolder, const std::string& sourceFolder);

}  // namespace sim::web
