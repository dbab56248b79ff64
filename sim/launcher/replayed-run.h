// The world of a recorded run, run again from its command packets with no
// program: it steps and is sampled as the run's was (the picture every 20 ms,
// the log and the metrics every substep, on simulated time), so that it
// writes the run's --svg, --log and --metrics byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "firmware/radio-firmware.h"
#include "records/sampler.h"
#include "launcher/options.h"
#include "launcher/output-flusher.h"
#include "launcher/recording-file.h"
#include "views/trace.h"
#include "world/world.h"

namespace sim::launcher {

class ReplayedRun {
  public:
    // Reads and checks the recording, makes its world and creates the log:
    // 0, or the exit status once it has said what is wrong (2: a bad
    // recording, or a file that cannot be created).
    int prepare(const Options& options);

    using OnSample = std::function<void(const world::Snapshot&)>;
    // Runs the world through the recording, `speed` times as fast as the wall
    // clock (0: as fast as it goes); `onSample` sees the world every 20 ms of
    // simulated time, on this thread. False if `stop` was set, or an output
    // failed, before the end.
    bool run(double speed, const std::atomic<bool>* stop, OnSample onSample);
    // After run(): the picture, the log and the metrics, renamed into place
    // once all are complete; 0, or 1 once told what failed (and then none is).
    int writeOutputs();
    // After run() returned false: the outputs' temporary files removed; 1 once told why, else 0.
    int dropOutputs();

    const world::World& world() const { return *world_; }
    std::int64_t endNs() const { return end_.endNs; }

  private:
    Options options_;
    RecordingEnd end_;
    std::shared_ptr<world::World> world_;
    firmware::RadioOptions radio_;  // the recorded run's
    std::shared_ptr<records::Sampler> sampler_;
    OutputFlusher flusher_;
    std::optional<views::Trace> trace_;
};

}  // namespace sim::launcher
