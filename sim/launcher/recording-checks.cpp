#include "launcher/recording-checks.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "launcher/world-follower.h"
#include "launcher/run-limits.h"
#include "world/printable.h"
#include "world/world-file.h"

namespace sim::launcher {
namespace {

using nlohmann::json;

constexpr std::int64_t kLongestRunNs = static_cast<std::int64_t>(kLongestRun * 1e9);

std::string shown(const json& value) {
    try {
        return world::printable(value.dump());
    } catch (const json::exception&) {
        return "(not UTF-8)";
    }
}

std::string seconds(std::int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) * 1e-9);
    return text;
}

class Settings {
  public:
    explicit Settings(const json& object) : object_(object) {}
    // The value of `key`, or null (and the fault) when it is missing.
    const json* field(const char* key, std::string& fault) const {
        const auto it = object_.find(key);
        if (it != object_.end()) return &*it;
        if (fault.empty()) fault = std::string("settings: ") + key + " is missing";
        return nullptr;
    }
    static std::string isNot(const char* key, const json& value, const char* limit) {
        return std::string("settings: ") + key + " " + shown(value) + " is not " + limit;
    }

  private:
    const json& object_;
};

std::string readRobots(const json& list, std::vector<std::uint16_t>& robots) {
    if (!list.is_array()) return Settings::isNot("robots", list, "a list of robot addresses");
    for (const json& address : list) {
        if (!address.is_number_integer() || !isAddress(address.get<long long>())) {
            return "settings: robots: address " + shown(address) + " is not from 0 to 65535";
        }
        robots.push_back(static_cast<std::uint16_t>(address.get<long long>()));
    }
    if (const std::string fault = robotsFault(robots); !fault.empty()) return "settings: the list of robots " + fault;
    return "";
}

}  // namespace

std::string readSettings(const std::string& text, RecordingSettings& settings) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "settings: not a JSON object";
    const Settings s(doc);
    std::string fault;
    const json *world = s.field("world", fault), *worldText = s.field("worldText", fault),
               *robots = s.field("robots", fault), *noise = s.field("noise", fault), *loss = s.field("loss", fault),
               *seed = s.field("seed", fault);
    if (!fault.empty()) return fault;
    if (!world->is_string()) return Settings::isNot("world", *world, "the name of a world file");
    if (!worldText->is_string()) return Settings::isNot("worldText", *worldText, "a world file's text");
    if (worldText->get_ref<const std::string&>().size() > world::kLargestWorldFile) {
        return "settings: its world file is larger than " + std::to_string(world::kLargestWorldFile >> 20) + " MiB";
    }
    if (!noise->is_boolean()) return Settings::isNot("noise", *noise, "true or false");
    if (!loss->is_number() || !isLoss(loss->get<double>())) return Settings::isNot("loss", *loss, kLossLimit);
    if (!seed->is_number_integer() || !isSeed(seed->get<long long>())) return Settings::isNot("seed", *seed, kSeedLimit);
    const auto lockstep = doc.find("lockstep");  // absent in a file recorded without it
    if (lockstep != doc.end() && !lockstep->is_boolean()) return Settings::isNot("lockstep", *lockstep, "true or false");
    RecordingSettings read;
    if (std::string bad = readRobots(*robots, read.robots); !bad.empty()) return bad;
    read.worldName = world->get<std::string>();
    read.worldText = worldText->get<std::string>();
    read.noise = noise->get<bool>();
    read.loss = loss->get<double>();
    read.seed = static_cast<unsigned>(seed->get<long long>());
    read.lockstep = lockstep != doc.end() && lockstep->get<bool>();
    settings = std::move(read);
    return "";
}

std::string packetStepsFault(std::uint64_t steps) {
    if (steps <= static_cast<std::uint64_t>(kLongestRunNs / kWorldStep)) return "";
    return "a packet at world step " + std::to_string(steps) + ", past the longest run of " + seconds(kLongestRunNs);
}

std::string endFault(std::uint64_t endNs, std::uint64_t latestSteps) {
    const auto end = static_cast<std::int64_t>(endNs);
    if (end < 0 || end > kLongestRunNs) {
        return "its end at " + seconds(end) + " of simulated time, outside a run of 0 to " + seconds(kLongestRunNs);
    }
    const auto latest = static_cast<std::int64_t>(latestSteps) * kWorldStep;  // both bounded: no overflow
    if (latest > end) return "a packet at " + seconds(latest) + ", after the end at " + seconds(end);
    return "";
}

}  // namespace sim::launcher
