#include "records/sampler.h"

namespace sim::records {

Sampler::Sampler(const world::Arena& arena, SamplerSettings settings)
    : settings_(std::move(settings)), metrics_(arena) {}

bool Sampler::open(std::string& why) {
    if (!settings_.logPath.empty()) {
        log_.emplace();
        if (!log_->open(settings_.logPath, why)) {
            why = "--log: cannot write " + settings_.logPath + ": " + why;
            log_.reset();
            return false;
        }
    }
    if (!settings_.metricsPath.empty() && !metricsFile_.open(settings_.metricsPath, why)) {
        why = "--metrics: cannot write " + settings_.metricsPath + ": " + why;
        return false;
    }
    if (!settings_.eventLogPath.empty()) {
        auto events = std::make_shared<EventLog>();
        if (!events->open(settings_.eventLogPath, why)) {
            why = "--event-log: cannot write " + settings_.eventLogPath + ": " + why;
            return false;
        }
        events_ = std::move(events);
        contacts_.emplace(*events_);
    }
    return true;
}

bool Sampler::wantsReadings(std::int64_t nanoseconds) const {
    return log_ && nanoseconds >= nextRow_ && nanoseconds <= settings_.until;
}

void Sampler::observe(const world::Snapshot& snapshot) {
    if (snapshot.nanoseconds > settings_.until) return;
    const std::lock_guard lock(mutex_);
    metrics_.add(snapshot);
    if (contacts_) contacts_->observe(snapshot);
    if (log_ && snapshot.nanoseconds >= nextRow_) {
        log_->write(snapshot);
        while (nextRow_ <= snapshot.nanoseconds) nextRow_ += settings_.logEvery;
    }
}

bool Sampler::told(std::string& why) const {
    if (log_ && !log_->error().empty()) {
        why = "cannot write the log " + log_->error();
        return false;
    }
    if (metricsFile_.failed()) {
        why = "cannot write the metrics " + metricsFile_.error();
        return false;
    }
    if (events_ && !events_->error().empty()) {
        why = "cannot write the event log " + events_->error();
        return false;
    }
    return true;
}

bool Sampler::flush(std::string& why) {
    std::string metrics;
    {
        const std::lock_guard lock(mutex_);
        if (metricsFile_.isOpen()) metrics = metrics_.json(settings_.facts);
    }
    if (log_) log_->flush();  // its own lock: the world does not wait for the disk
    if (events_) events_->flush();
    if (metricsFile_.isOpen()) metricsFile_.rewrite(metrics);
    return told(why);
}

bool Sampler::finish(std::string& why) {
    const std::lock_guard lock(mutex_);
    if (log_) log_->close();
    if (events_) events_->close();
    if (metricsFile_.isOpen()) {
        metricsFile_.rewrite(metrics_.json(settings_.facts));
        metricsFile_.close();
    }
    return told(why);
}

bool Sampler::commit(std::string& why) {
    if (log_) log_->file().commit();
    if (!settings_.metricsPath.empty()) metricsFile_.commit();
    if (events_) events_->file().commit();
    return told(why);
}

}  // namespace sim::records
