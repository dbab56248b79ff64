// The speed a run actually reaches: simulated seconds per wall second over the
// last second or so of wall time, from readings of the two clocks side by side.
#pragma once

#include <chrono>
#include <deque>
#include <utility>

namespace sim::clock {

class PaceMeter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWindow = std::chrono::seconds(1);

    void note(Clock::time_point wall, double simulatedSeconds) {
        readings_.emplace_back(wall, simulatedSeconds);
        // Keeps one reading at least kWindow old, so that the pace spans the whole window.
        while (readings_.size() > 2 && wall - readings_[1].first >= kWindow) readings_.pop_front();
    }
    // Simulated seconds per wall second; 0 until two readings are apart.
    double pace() const {
        if (readings_.size() < 2) return 0;
        const double wall = std::chrono::duration<double>(readings_.back().first - readings_.front().first).count();
        return wall > 0 ? (readings_.back().second - readings_.front().second) / wall : 0;
    }

  private:
    std::deque<std::pair<Clock::time_point, double>> readings_;
};

}  // namespace sim::clock
