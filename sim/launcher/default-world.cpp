/*
 * Builds an ordered list of folders from the executable's own location and a folder fixed at
 * compile time, then probes each for a regular file. The find functions take both folders as
 * arguments, and the two wrappers at the end supply the real ones. A miss is never an error here:
 * a path or name still comes back, for the caller to fail on when opening it.
 */
#include "launcher/default-world.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#ifndef MIREVO_SOURCE_WORLDS
#define MIREVO_SOURCE_WORLDS ""
#endif

namespace sim::launcher {
namespace {

namespace fs = std::filesystem;

// The folders that hold worlds, the installed one first.
std::vector<fs::path> worldFolders(const std::string& executableFolder, const std::string& sourceWorlds) {
    std::vector<fs::path> folders;
    if (!executableFolder.empty()) {
        folders.push_back(fs::path(executableFolder) / ".." / "share" / "pc-side-mirevo-library" / "worlds");
    }
    if (!sourceWorlds.empty()) folders.push_back(sourceWorlds);
    return folders;
}

bool isFile(const fs::path& path) {
    // With an error_code the query does not throw: a folder that is missing or cannot be read
    // counts as holding no file, and the search goes on.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string executableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

std::string findDefaultWorld(const std::string& folder, const std::string& sourceWorlds) {
    const auto folders = worldFolders(folder, sourceWorlds);
    if (folders.empty()) return "default.json";
    for (const auto& candidate : folders) {
        if (isFile(candidate / "default.json")) return (candidate / "default.json").lexically_normal().string();
    }
    // Normalising works on the text alone, so it also tidies a path that does not exist:
    // /opt/bin/../share becomes /opt/share.
    return (folders.back() / "default.json").lexically_normal().string();
}

std::string findWorld(const std::string& name, const std::string& folder, const std::string& sourceWorlds) {
    std::error_code error;
    const bool bare = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    // A directory called swarm in the working directory does not hide the world swarm, but any
    // other existing entry of that name does.
    if (!bare || (fs::exists(name, error) && !fs::is_directory(name, error))) return name;
    const bool hasSuffix = fs::path(name).extension() == ".json";
    // Both spellings are tried in one folder before the next: for swarm, first swarm, then
    // swarm.json. A name ending in .json is tried only as it stands.
    for (const auto& candidate : worldFolders(folder, sourceWorlds)) {
        if (isFile(candidate / name)) return (candidate / name).lexically_normal().string();
        if (!hasSuffix && isFile(candidate / (name + ".json"))) {
            return (candidate / (name + ".json")).lexically_normal().string();
        }
    }
    return name;
}

std::string defaultWorldFile() { return findDefaultWorld(executableFolder(), MIREVO_SOURCE_WORLDS); }

std::string worldFile(const std::string& name) { return findWorld(name, executableFolder(), MIREVO_SOURCE_WORLDS); }

}  // namespace sim::launcher
