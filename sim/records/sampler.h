// The launcher's one sampler on simulated time: the world shows it every
// substep (world/step-observer.h), and it keeps the run's metrics from each and
// writes a log row per robot every --log-every of simulated time, up to
// --duration exactly. Nothing here reads the wall clock, so the same command
// packets give the same files.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "records/run-log.h"
#include "records/run-metrics.h"
#include "world/step-observer.h"

namespace sim::records {

struct SamplerSettings {
    std::string logPath, metricsPath;  // empty: none
    std::int64_t logEvery = 100'000'000;  // ns
    std::int64_t until = std::numeric_limits<std::int64_t>::max();  // ns: nothing after it is seen
    RunFacts facts;
};

class Sampler : public world::StepObserver {
  public:
    Sampler(const world::Arena& arena, SamplerSettings settings);
    // Creates the log (the metrics are written at the end); false, with "--log: ..." in `why`.
    bool open(std::string& why);
    // Closes the log and writes the metrics; false, with what went wrong in `why`.
    bool finish(std::string& why);

    bool wantsReadings(std::int64_t nanoseconds) const override;
    void observe(const world::Snapshot& snapshot) override;

  private:
    SamplerSettings settings_;
    std::optional<RunLog> log_;
    RunMetrics metrics_;
    std::int64_t nextRow_ = 0;
};

}  // namespace sim::records
