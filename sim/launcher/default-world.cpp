#include "launcher/default-world.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#ifndef MIREVO_SOURCE_WORLDS
#define MIREVO_SOURCE_WORLDS ""
#endif

namespace sim::launcher {

std::string executableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

std::string findDefaultWorld(const std::string& folder, const std::string& sourceWorlds) {
    std::vector<std::filesystem::path> candidates;
    if (!folder.empty()) {
        candidates.push_back(std::filesystem::path(folder) / ".." / "share" / "pc-side-mirevo-library" / "worlds" /
                             "default.json");
    }
    if (!sourceWorlds.empty()) candidates.push_back(std::filesystem::path(sourceWorlds) / "default.json");
    if (candidates.empty()) return "default.json";
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
    return candidates.back().lexically_normal().string();
}

std::string defaultWorldFile() { return findDefaultWorld(executableFolder(), MIREVO_SOURCE_WORLDS); }

}  // namespace sim::launcher
