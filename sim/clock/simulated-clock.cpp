#include "clock/simulated-clock.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

extern char** environ;

#ifndef MIREVO_CLOCK_SHIM_INSTALLED
#define MIREVO_CLOCK_SHIM_INSTALLED ""
#endif

namespace sim::clock {
namespace {

constexpr const char* kShimName = "libmirevo-sim-clock.so";

std::vector<std::string> programEnvironment(const std::string& shim, const std::string& page) {
    std::vector<std::string> result;
    std::string preload = shim;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            const std::string rest = entry.substr(std::strlen("LD_PRELOAD="));
            // An existing LD_PRELOAD is kept behind the shim: `a.so` becomes `shim:a.so`. It is
            // collected here and added once after the loop, so that the program does not get two
            // entries.
            if (!rest.empty()) preload += ":" + rest;  // first: its ioctl() comes before umockdev's
        } else if (entry.rfind(std::string(kPageVariable) + "=", 0) != 0) {
            result.push_back(entry);
        }
    }
    result.push_back("LD_PRELOAD=" + preload);
    result.push_back(std::string(kPageVariable) + "=" + page);
    return result;
}

}  // namespace

std::string findShim() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    std::vector<std::filesystem::path> candidates{exe.parent_path() / kShimName};
    if (*MIREVO_CLOCK_SHIM_INSTALLED != '\0') candidates.push_back(exe.parent_path() / MIREVO_CLOCK_SHIM_INSTALLED);
    for (const auto& candidate : candidates) {
        // With the error code passed in, a candidate that cannot be examined is passed over
        // instead of throwing; if none fits, the result is empty and the constructor throws.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
    return {};
}

SimulatedClock::SimulatedClock(const std::string& folder, std::unique_ptr<TimeFollower> follower, double speed,
                               std::optional<double> end, std::int64_t callCost)
    : follower_(std::move(follower)) {
    const std::string shim = findShim();
    if (shim.empty()) throw std::runtime_error(std::string("cannot find ") + kShimName + " beside the launcher");
    const std::string page = folder + "/clock";
    keeper_ = std::make_unique<ClockKeeper>(page, ClockKeeper::Settings{speed, end, callCost},
                                            [this](std::int64_t now) { follower_->follow(now); });
    follower_->follow(0);
    environment_ = programEnvironment(shim, page);
}

void SimulatedClock::finish() {
    keeper_->stop();
    follower_->finish(keeper_->now());
}

}  // namespace sim::clock
