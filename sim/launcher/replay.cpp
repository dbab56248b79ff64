#include "launcher/replay.h"

#include "launcher/replayed-run.h"

namespace sim::launcher {

int replay(const Options& options) {
    ReplayedRun run;
    if (const int status = run.prepare(options); status != 0) return status;
    run.run(options.speed, nullptr, {});
    return run.writeOutputs();
}

}  // namespace sim::launcher
