// What the live page is sent, as JSON: a greeting when a tab opens (the arena
// as the SVG picture draws it, with its colours, and each robot's start pose)
// and then frames of the world (every robot's pose, LED colour, what it last
// reported, its commanded wheel speeds and its replies per second).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "world/arena.h"
#include "world/snapshot.h"

namespace sim::web {

struct ReplayFacts {  // a replay's timeline, in simulated seconds
    double end = 0, frameInterval = 0;
};

struct RunFacts {
    std::string mode;  // "lockstep" or "real time"
    bool canPause = false;
    bool canSetSpeed = false;             // on simulated time
    std::optional<ReplayFacts> replay{};  // a replay's page has a timeline
};

// Where a replay's frame stands: how far the world has been run, and the
// playhead's jumps so far (a new count: the page fetches the time before it).
struct ReplayMark {
    double ready = 0;
    std::uint64_t jumps = 0;
};

// The run's clock as a frame shows it: paused (held: with the program's next
// exchange waiting, so nothing moves), the speed set (0: as fast as it goes)
// and the pace reached, in simulated seconds per wall second.
struct FrameClock {
    bool paused = false, held = false;
    double speed = 1, pace = 0;
};

std::string greetingJson(const world::Arena& arena, const world::Snapshot& start, const RunFacts& facts);

std::string frameJson(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates,
                      const FrameClock& clock, const std::optional<ReplayMark>& replay = std::nullopt);

}  // namespace sim::web
