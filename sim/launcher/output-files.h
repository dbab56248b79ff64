// The files a run and a replay write alike: a folder that is not there is told
// at the start, and the log and the metrics come from one sampler on the world.
#pragma once

#include <memory>
#include <string>

#include "records/sampler.h"
#include "launcher/options.h"
#include "world/world.h"

namespace sim::launcher {

// Whether a file can be made at `path`; otherwise "OPTION: cannot write in FOLDER: WHY" in `why`.
bool canBeWritten(const std::string& option, const std::string& path, std::string& why);

// With --log or --metrics: the sampler, watching `world` from now on (null
// without either). Returns false, with the one line to tell in `why`, when a
// file cannot be made.
bool startSampler(const Options& options, const records::RunFacts& facts, world::World& world,
                  std::shared_ptr<records::Sampler>& sampler, std::string& why);

}  // namespace sim::launcher
