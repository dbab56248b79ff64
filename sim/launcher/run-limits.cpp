#include "launcher/run-limits.h"

#include <cmath>
#include <set>

#include "world/world-file.h"

namespace sim::launcher {

bool isLoss(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }
bool isSeed(long long value) { return value >= 0 && value <= 4294967295LL; }
bool isAddress(long long value) { return value >= 0 && value <= 65535; }
bool isDuration(double seconds) { return std::isfinite(seconds) && seconds > 0 && seconds <= kLongestRun; }

std::string robotsFault(const std::vector<std::uint16_t>& robots) {
    std::set<std::uint16_t> seen;
    for (const std::uint16_t address : robots) {
        if (!seen.insert(address).second) return "names address " + std::to_string(address) + " more than once";
    }
    if (robots.size() > static_cast<std::size_t>(world::kMostRobots)) {
        return "names more than " + std::to_string(world::kMostRobots) + " robots";
    }
    return "";
}

}  // namespace sim::launcher
