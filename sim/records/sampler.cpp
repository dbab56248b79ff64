#include "records/sampler.h"

#include "records/text-output.h"

namespace sim::records {

Sampler::Sampler(const world::Arena& arena, SamplerSettings settings)
    : settings_(std::move(settings)), metrics_(arena) {}

bool Sampler::open(std::string& why) {
    if (settings_.logPath.empty()) return true;
    log_.emplace();
    if (!log_->open(settings_.logPath, why)) {
        why = "--log: cannot write " + settings_.logPath + ": " + why;
        log_.reset();
        return false;
    }
    return true;
}

bool Sampler::wantsReadings(std::int64_t nanoseconds) const {
    return log_ && nanoseconds >= nextRow_ && nanoseconds <= settings_.until;
}

void Sampler::observe(const world::Snapshot& snapshot) {
    if (snapshot.nanoseconds > settings_.until) return;
    metrics_.add(snapshot);
    if (log_ && snapshot.nanoseconds >= nextRow_) {
        log_->write(snapshot);
        while (nextRow_ <= snapshot.nanoseconds) nextRow_ += settings_.logEvery;
    }
}

bool Sampler::finish(std::string& why) {
    bool ok = true;
    if (log_ && !log_->close(why)) {
        why = "cannot write the log " + settings_.logPath + ": " + why;
        ok = false;
    }
    log_.reset();
    if (!settings_.metricsPath.empty()) {
        TextOutput out;
        std::string error;
        bool written = out.open(settings_.metricsPath, error);
        if (written) {
            out.write(metrics_.json(settings_.facts));
            written = out.close(error);
        }
        if (!written) {
            why += std::string(ok ? "" : "; ") + "cannot write the metrics " + settings_.metricsPath + ": " + error;
            ok = false;
        }
    }
    return ok;
}

}  // namespace sim::records
