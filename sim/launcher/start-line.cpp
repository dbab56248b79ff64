#include "launcher/start-line.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "world/printable.h"

namespace sim::launcher {
namespace {

// "1, 2, 5-9": runs of three or more consecutive addresses are shortened.
std::string addressList(std::vector<std::uint16_t> addresses) {
    std::ostringstream out;
    for (std::size_t i = 0; i < addresses.size();) {
        // j ends on the last address of the run starting at i. For 1, 2, 5, 6, 7, 8, 9 the first
        // run has j - i = 1 and is written out; the second has 4 and becomes 5-9. Only neighbours
        // in list order join, so 3, 2, 1 stays as it is.
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
        out << (i == 0 ? "" : ", ");
        if (j - i >= 2) {
            out << addresses[i] << '-' << addresses[j];
        } else {
            out << addresses[i];
            if (j > i) out << ", " << addresses[j];
        }
        i = j + 1;
    }
    return out.str();
}

}  // namespace

std::vector<world::RobotPlacement> placements(const Options& options, const world::WorldFile& file) {
    if (options.robots.empty()) {
        if (!file.robots.empty()) return file.robots;
        world::RobotPlacement one;
        one.address = 1;
        return {one};
    }
    std::vector<world::RobotPlacement> list;
    for (std::uint16_t address : options.robots) {
        const auto placed = std::find_if(file.robots.begin(), file.robots.end(),
                                         [address](const auto& p) { return p.address == address; });
        world::RobotPlacement p;
        if (placed != file.robots.end()) p = *placed;
        // An address the file does not name keeps the default placement, so its address must be
        // set here.
        p.address = address;
        list.push_back(p);
    }
    return list;
}

std::string timeMode(const Options& options) {
    if (options.speedGiven && options.speed == 0) return "speed max";
    if (options.speedGiven) {
        std::ostringstream text;
        text << "speed " << options.speed;
        return text.str();
    }
    return options.lockstep ? "lockstep" : "real time";
}

std::string describe(const Options& options, const std::vector<world::RobotPlacement>& robots,
                     const world::Arena& arena) {
    std::vector<std::uint16_t> addresses;
    for (const auto& r : robots) addresses.push_back(r.address);
    std::ostringstream line;
    line << "mirevo-sim: simulating " << robots.size() << (robots.size() == 1 ? " robot" : " robots")
         << " at address" << (robots.size() > 1 ? "es " : " ") << addressList(addresses);
    line << " in " << (arena.name.empty() ? "the arena of " + options.world : world::printable(arena.name));
    std::vector<std::string> notes;
    if (options.lockstep) notes.push_back("lockstep");
    if (simulatedTime(options) && !options.fastLink) notes.push_back("emulated USB");  // the fast link is the default there
    if (options.speedGiven) notes.push_back(timeMode(options));
    if (options.noise) notes.push_back("noise");
    if (options.loss > 0) notes.push_back("reply loss " + std::to_string(static_cast<int>(options.loss * 100 + 0.5)) + " %");
    if (options.noise || options.loss > 0) notes.push_back("seed " + std::to_string(options.seed));
    if (options.duration) {
        std::ostringstream d;
        d << "for " << *options.duration << " s";
        notes.push_back(d.str());
    }
    for (std::size_t i = 0; i < notes.size(); ++i) line << (i == 0 ? " (" : ", ") << notes[i];
    if (!notes.empty()) line << ")";
    return line.str();
}

}  // namespace sim::launcher
