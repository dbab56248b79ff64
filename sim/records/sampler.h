// The launcher's one sampler on simulated time: the world shows it every
// substep (world/step-observer.h), and it keeps the run's metrics from each,
// writes a log row per robot every --log-every of simulated time and tells the
// event log each contact, up to --duration exactly. Nothing here reads the wall clock, so the same command
// packets give the same rows. flush() comes from another thread: it brings the
// log's rows and the events so far to disk and rewrites the metrics so far,
// whole, in their temporary file.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/contact-events.h"
#include "records/event-log.h"
#include "records/pending-file.h"
#include "records/run-log.h"
#include "records/run-metrics.h"
#include "world/step-observer.h"

namespace sim::records {

struct SamplerSettings {
    std::string logPath, metricsPath, eventLogPath;  // empty: none
    std::int64_t logEvery = 100'000'000;  // ns
    std::int64_t until = std::numeric_limits<std::int64_t>::max();  // ns: nothing after it is seen
    RunFacts facts;
};

class Sampler : public world::StepObserver {
  public:
    Sampler(const world::Arena& arena, SamplerSettings settings);
    // Creates the outputs' temporary files; false, with "--log: ...", "--metrics: ..." or "--event-log: ..." in `why`.
    bool open(std::string& why);
    // Brings what there is to disk; false, with what went wrong in `why`.
    bool flush(std::string& why);
    // Closes the log and writes the metrics, still under temporary names; false, with what went wrong in `why`.
    bool finish(std::string& why);
    // Renames the finished files into place.
    bool commit(std::string& why);

    // The event log, for the run's other events too; null without one.
    std::shared_ptr<EventLog> events() const { return events_; }

    bool wantsReadings(std::int64_t nanoseconds) const override;
    void observe(const world::Snapshot& snapshot) override;

  private:
    bool told(std::string& why) const;  // false with the first failure in `why`, if any

    SamplerSettings settings_;
    mutable std::mutex mutex_;  // observe() runs on the world's thread, flush() on another
    std::optional<RunLog> log_;
    std::shared_ptr<EventLog> events_;
    std::optional<ContactEvents> contacts_;  // into events_
    PendingFile metricsFile_;
    RunMetrics metrics_;
    std::int64_t nextRow_ = 0;
};

}  // namespace sim::records
