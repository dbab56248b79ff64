// Where world files are found: beside an installed launcher in its share
// folder, otherwise in the source tree the launcher was built from.
#pragma once

#include <string>

namespace sim::launcher {

// The folder of the running executable, empty if it cannot be told.
std::string executableFolder();

// The first of the candidate world files that exists, or the last candidate
// (so that a message can name it) if none does.
std::string findDefaultWorld(const std::string& executableFolder, const std::string& sourceWorlds);

// What --world names: a file that is there as given; else, for a bare name such
// as "swarm" or "swarm.json", the world of that name in the folders above; else
// the name unchanged, so that the message names what was asked for.
std::string findWorld(const std::string& name, const std::string& executableFolder, const std::string& sourceWorlds);

// The default world for this launcher, and a world named on its command line.
std::string defaultWorldFile();
std::string worldFile(const std::string& name);

}  // namespace sim::launcher
