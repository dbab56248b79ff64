// How far a run has got, on stderr. With --progress S, a line every S seconds
// of simulated time (a run with no terminal, as make demo's, shows it moves
// on). On a terminal, a run on simulated time also keeps one line rewritten in
// place twice a second: the simulated time reached and how many times faster
// than the wall clock it goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sim::launcher {

class ProgressReport {
  public:
    using Clock = std::chrono::steady_clock;

    // EVERY: --progress; DURATION: --duration; LIVE: the line in place.
    void start(std::optional<double> every, std::optional<double> duration, bool live, Clock::time_point now);
    void sample(double simulatedSeconds, Clock::time_point now);
    // The run has ended: the line in place shows where, at the whole run's speed, and ends.
    void finish(double simulatedSeconds, Clock::time_point now);

  private:
    std::string reached(double simulatedSeconds) const;
    void linesUpTo(double simulatedSeconds);
    // The line in place, its speed the simulated seconds since SINCE over the wall's.
    void showLive(double simulatedSeconds, Clock::time_point since, double simulatedSince, Clock::time_point now,
                  const char* end);

    std::optional<double> every_, duration_;
    bool live_ = false, shown_ = false;
    long long linesShown_ = 0;  // --progress lines so far: the next is at (linesShown_ + 1) * S
    Clock::time_point started_{}, lastWall_{};
    double lastSimulated_ = 0, speed_ = 0;
};

}  // namespace sim::launcher
