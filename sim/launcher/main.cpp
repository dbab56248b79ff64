// mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...]
// Runs PROGRAM, unmodified, against a virtual dongle with simulated robots in a
// simulated world, and exits with PROGRAM's exit status. The testbed folder is
// removed on every exit; a launcher that was killed leaves one behind, which
// the next launcher clears.
#include <signal.h>

#include <iostream>
#include <utility>

#include "dongle/preload.h"
#include "launcher/options.h"
#include "launcher/output-files.h"
#include "launcher/replay.h"
#include "launcher/run.h"

int main(int argc, char** argv) {
    // A file over the size limit is a failed write (EFBIG) to tell, not a signal that kills the launcher.
    signal(SIGXFSZ, SIG_IGN);
    sim::launcher::Options options;
    if (const auto parsed = sim::launcher::parseOptions(argc, argv, options);
        parsed.outcome != sim::launcher::ParseResult::Outcome::Run) {
        return parsed.status;
    }
    if (const std::string collision = sim::launcher::outputsThatCollide(options); !collision.empty()) {
        std::cerr << "mirevo-sim: " << collision << "\n";
        return 2;
    }
    if (!options.replay.empty()) return sim::launcher::replay(options);
    // The testbed's uevents need the preload in the launcher too; restarted
    // before any output's temporary file is made, which an exec would leave behind.
    sim::restartUnderPreload(argv);
    sim::launcher::Run run(std::move(options));
    if (const int status = run.prepare(); status != 0) return status;
    if (const int status = run.start(); status != 0) return status;
    run.untilProgramEnds();
    return run.tearDown();
}
