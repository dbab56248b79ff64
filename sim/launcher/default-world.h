// Where the default world file is: beside an installed launcher in its share
// folder, otherwise in the source tree the launcher was built from.
#pragma once

#include <string>

namespace sim::launcher {

// The folder of the running executable, empty if it cannot be told.
std::string executableFolder();

// The first of the candidate world files that exists, or the last candidate
// (so that a message can name it) if none does.
std::string findDefaultWorld(const std::string& executableFolder, const std::string& sourceWorlds);

// The default world for this launcher.
std::string defaultWorldFile();

}  // namespace sim::launcher
