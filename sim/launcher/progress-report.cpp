#include "launcher/progress-report.h"

#include <cstdio>

namespace sim::launcher {
namespace {

using namespace std::chrono_literals;

constexpr auto kLiveInterval = 500ms;  // between two rewrites of the line in place
constexpr const char* kRewrite = "\r\033[K";  // back to the line's start, and clear it

}  // namespace

void ProgressReport::start(std::optional<double> every, std::optional<double> duration, bool live,
                           Clock::time_point now) {
    every_ = every;
    duration_ = duration;
    live_ = live;
    linesShown_ = 0;
    started_ = lastWall_ = now;
}

std::string ProgressReport::reached(double simulatedSeconds) const {
    char text[96];
    if (duration_) {
        std::snprintf(text, sizeof text, "mirevo-sim: %.1f s of %g s of simulated time", simulatedSeconds, *duration_);
    } else {
        std::snprintf(text, sizeof text, "mirevo-sim: %.1f s of simulated time", simulatedSeconds);
    }
    return text;
}

void ProgressReport::showLive(double simulatedSeconds, Clock::time_point since, double simulatedSince,
                              Clock::time_point now, const char* end) {
    const double wall = std::chrono::duration<double>(now - since).count();
    if (wall > 0) speed_ = (simulatedSeconds - simulatedSince) / wall;
    lastWall_ = now;
    lastSimulated_ = simulatedSeconds;
    std::fprintf(stderr, "%s%s, %.1f times the wall clock%s", kRewrite, reached(simulatedSeconds).c_str(), speed_, end);
    std::fflush(stderr);
    shown_ = true;
}

// One line for each S passed, at that time, whenever the run was sampled: a
// fast run is sampled seldom in simulated time, and its lines would otherwise
// skip and fall anywhere. None at the --duration: the run's end says it.
void ProgressReport::linesUpTo(double simulatedSeconds) {
    if (!every_) return;
    for (double next = static_cast<double>(linesShown_ + 1) * *every_;
         simulatedSeconds >= next && !(duration_ && next >= *duration_);
         next = static_cast<double>(++linesShown_ + 1) * *every_) {
        // Over the line in place, if there is one; the line comes back at its next rewrite.
        std::fprintf(stderr, "%s%s\n", shown_ ? kRewrite : "", reached(next).c_str());
    }
}

void ProgressReport::sample(double simulatedSeconds, Clock::time_point now) {
    linesUpTo(simulatedSeconds);
    // The pace over the last interval: what the run does now (0 while it is held).
    if (live_ && now - lastWall_ >= kLiveInterval) showLive(simulatedSeconds, lastWall_, lastSimulated_, now, "");
}

void ProgressReport::finish(double simulatedSeconds, Clock::time_point now) {
    linesUpTo(simulatedSeconds);
    // The whole run's pace: its last interval may have stood still at the --duration.
    if (shown_) showLive(simulatedSeconds, started_, 0, now, "\n");
    live_ = shown_ = false;
}

}  // namespace sim::launcher
