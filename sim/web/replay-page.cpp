#include "web/replay-page.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "web/decimal-number.h"
#include "web/live-frames.h"

namespace sim::web {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kHistory = 30 * kSecond;        // what the plots show
constexpr std::int64_t kRecent = 5 * kSecond;          // what the trails show: every frame kept
constexpr std::int64_t kOlderEvery = kSecond / 4;      // before it, enough for a plot

// The clamp to 1e9 seconds gives at most 1e18 ns, which fits an int64 and leaves room to subtract
// kHistory.
std::int64_t nanoseconds(double seconds) { return std::llround(std::clamp(seconds, -1e9, 1e9) * 1e9); }

}  // namespace

ReplayPage::ReplayPage(const ListenAddress& address, const std::string& pageFolder, const world::Arena& arena,
                       const world::Snapshot& start, const std::string& mode, std::int64_t endNs, double rate,
                       const FrameStore& frames)
    : frames_(frames),
      playhead_(endNs, rate),
      greeting_(greetingJson(arena, start,
                             RunFacts{.mode = mode,
                                      .replay = ReplayFacts{static_cast<double>(endNs) * 1e-9,
                                                            static_cast<double>(frames.every()) * 1e-9}})),
      server_(address, pageFolder, [this] { return greeting_; }, [this](const std::string& m) { hear(m); }) {
    server_.answer("/history", [this](const std::string& query) { return history(query); });
}

void ReplayPage::tick(Clock::time_point now) {
    const auto elapsed = lastTick_ ? now - *lastTick_ : Clock::duration::zero();
    // Noted even when no tab is open, so that the time without a viewer is not added in one leap
    // when a tab arrives.
    lastTick_ = now;
    if (server_.tabs() == 0) return;
    std::int64_t position = 0;
    bool playing = false;
    std::uint64_t jumps = 0;
    {
        // The three values are copied under one lock so that they belong together; the lookup and
        // the publishing then run without it.
        std::lock_guard lock(mutex_);
        playhead_.advance(elapsed, frames_.ready());
        position = playhead_.position();
        playing = playhead_.playing();
        jumps = playhead_.jumps();
    }
    FrameStore::Frame frame;
    if (!frames_.at(position, frame)) return;
    const ReplayMark mark{static_cast<double>(frames_.ready()) * 1e-9, jumps};
    server_.publish(frameJson(frame.snapshot, frame.rates, FrameClock{.paused = !playing, .held = !playing}, mark));
}

// What the timeline says; anything else is ignored.
void ReplayPage::hear(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (message == "pause") playhead_.pause();
    else if (message == "resume") playhead_.play();
    else if (message == "step") playhead_.step(frames_.every());
    else if (message.rfind("seek ", 0) == 0) {
        if (const auto at = decimalNumber(message.substr(5))) playhead_.seek(nanoseconds(*at));
    }
}

std::string ReplayPage::history(const std::string& query) const {
    const std::string key = "until=";
    const auto until = query.rfind(key, 0) == 0 ? decimalNumber(query.substr(key.size())) : std::nullopt;
    if (!until) throw std::invalid_argument("/history takes ?until=SECONDS");
    const std::int64_t to = nanoseconds(*until);
    std::string out = "{\"frames\":[";
    std::optional<std::int64_t> kept;
    FrameStore::Frame frame;
    for (const std::int64_t t : frames_.times(to - kHistory, to)) {
        if (kept && t <= to - kRecent && t < *kept + kOlderEvery) continue;
        if (!frames_.at(t, frame)) break;
        if (kept) out += ',';
        out += frameJson(frame.snapshot, frame.rates, FrameClock{});
        kept = t;
    }
    return out + "]}";
}

}  // namespace sim::web
