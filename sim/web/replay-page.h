// mirevo-sim --replay FILE --web: the live page, playing a recorded run from
// the frames kept as its world is run ahead. The tabs share one playhead,
// which the page's timeline moves (play, pause, step one frame, seek); every
// frame interval each tab is sent the frame at the playhead. A tab that has
// jumped fetches the 30 s before the playhead at /history, for its plots and
// trails: GET /history?until=SECONDS gives {"frames": [frame, ...]}, every
// kept frame of the last 5 s and one per 250 ms before.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "web/frame-store.h"
#include "web/listen-address.h"
#include "web/playhead.h"
#include "web/web-server.h"

namespace sim::web {

class ReplayPage {
  public:
    using Clock = std::chrono::steady_clock;

    // `mode` is shown on the page; `rate` as for Playhead. Throws
    // std::runtime_error when it cannot listen. `frames` outlives the page.
    ReplayPage(const ListenAddress& address, const std::string& pageFolder, const world::Arena& arena,
               const world::Snapshot& start, const std::string& mode, std::int64_t endNs, double rate,
               const FrameStore& frames);

    std::string url() const { return server_.url(); }
    std::string warning() const { return server_.warning(); }  // see WebServer
    // Moves the playhead on by the wall-clock time since the last tick (only
    // while a tab is open: it waits for someone to watch) and sends the tabs their frame.
    void tick(Clock::time_point now);
    // Before the page closes: waits, at most 1 s, until the tabs have their last frame.
    void flush() { server_.flush(std::chrono::seconds(1)); }

  private:
    void hear(const std::string& message);
    std::string history(const std::string& query) const;

    const FrameStore& frames_;
    std::mutex mutex_;
    Playhead playhead_;
    std::optional<Clock::time_point> lastTick_;
    const std::string greeting_;
    WebServer server_;  // last: its threads use the members above until it is gone
};

}  // namespace sim::web
