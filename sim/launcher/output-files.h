// The files a run and a replay write alike: a folder that is not there is told
// at the start, two outputs naming one file (or an output naming an input) are
// refused before anything is written, and the log, the metrics and the event
// log come from one sampler on the world.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/pending-file.h"
#include "records/sampler.h"
#include "launcher/options.h"
#include "views/svg-writer.h"
#include "world/world.h"

namespace sim::launcher {

// Whether a file can be made at `path`; otherwise "OPTION: cannot write in FOLDER: WHY" in `why`.
bool canBeWritten(const std::string& option, const std::string& path, std::string& why);

// Empty, or the one line that refuses the options: two outputs that name one
// file, or an output that names the world file or the recording read. Names
// are compared as the system resolves them (folders' links followed, an
// existing file by its device and inode).
std::string outputsThatCollide(const Options& options);

// With --log, --metrics or --event-log: the sampler, watching `world` from now
// on (null without any). Returns false, with the one line to tell in `why`, when a
// file cannot be made.
bool startSampler(const Options& options, const records::RunFacts& facts, world::World& world,
                  std::shared_ptr<records::Sampler>& sampler, std::string& why);

// One output at the end of a run: first finished (complete under its
// temporary name), then committed (renamed into place); each false, with the
// one line to tell in `why`, when it cannot be.
struct FinishedOutput {
    std::function<bool(std::string& why)> finish, commit;
};
// Every output finished, then, if none failed, every one committed: the
// failures, in order (none: all are in place). A file that was there stays as
// it was when any fails; the temporary files go with their writers.
std::vector<std::string> putInPlace(const std::vector<FinishedOutput>& outputs);

// The picture as an output: drawn into `file` (which outlives the output) when finished.
FinishedOutput pictureOutput(records::PendingFile& file, const std::string& path, const world::Arena& arena,
                             const views::Trace& trace, views::PathColour colour);

// "mirevo-sim: FAILURE" for each failure (but the first, and its repeats,
// when `firstTold`), then that no output of the `what` ("run", "replay") was written.
void tellFailures(const std::vector<std::string>& failures, bool firstTold, const std::string& what);

}  // namespace sim::launcher
