// Each robot's replies per second of simulated time, over about the last second.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "world/snapshot.h"

namespace sim::launcher {

// Turns running reply counts into rates from a short history per robot. record() needs snapshots
// in time order; rates() divides the rise in replies by the time between a history's two ends.
class ReplyRates {
  public:
    void record(const world::Snapshot& snapshot) {
        for (const world::RobotState& robot : snapshot.robots) {
            auto& history = history_[robot.address];
            // Trimming keeps the newest sample at least 1 s old in front: of samples at 0, 0.5, 1
            // and 1.5 s, only the first goes.
            history.push_back({snapshot.time, robot.replies});
            while (history.size() > 2 && snapshot.time - history[1].time >= kWindow) history.pop_front();
        }
    }

    std::map<std::uint16_t, double> rates() const {
        std::map<std::uint16_t, double> out;
        for (const auto& [address, history] : history_) {
            if (history.size() < 2) continue;
            const double span = history.back().time - history.front().time;
            if (span <= 0) continue;
            out[address] = static_cast<double>(history.back().replies - history.front().replies) / span;
        }
        return out;
    }

  private:
    static constexpr double kWindow = 1.0;  // s
    struct Sample {
        double time;
        std::uint64_t replies;
    };
    std::map<std::uint16_t, std::deque<Sample>> history_;
};

}  // namespace sim::launcher
