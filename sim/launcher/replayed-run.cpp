#include "launcher/replayed-run.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "launcher/world-follower.h"
#include "radio/dongle-model.h"
#include "launcher/output-files.h"
#include "launcher/sample-interval.h"
#include "launcher/start-line.h"
#include "views/svg-writer.h"
#include "world/world-file.h"
#include "firmware/world-responder.h"

namespace sim::launcher {
namespace {

// At --speed N, simulated time `ns` is due N times faster than the wall clock from the start.
class Pace {
  public:
    explicit Pace(double speed) : speed_(speed), start_(std::chrono::steady_clock::now()) {}
    // Each deadline is counted from the start, so a late wake-up does not add to later ones. At
    // speed 2, simulated second 3 is due 1.5 s after the start. Speed 0 returns before the
    // division.
    void until(std::int64_t ns) const {
        if (speed_ <= 0) return;
        std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns / speed_)));
    }

  private:
    double speed_;
    std::chrono::steady_clock::time_point start_;
};

struct Stopped {};  // thrown out of the reader's loop when the replay is to stop

}  // namespace

int ReplayedRun::prepare(const Options& options) {
    options_ = options;
    RecordingReader reader(options.replay);
    RecordingSettings settings;
    world::WorldFile file;
    try {
        settings = reader.settings();
        file = world::parseWorldFile(settings.worldText, settings.worldName);
    } catch (const RecordingError& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 2;
    } catch (const world::WorldFileError& e) {
        std::cerr << "mirevo-sim: " << options.replay << ": damaged recording (its world: " << e.what() << ")\n";
        return 2;
    }
    end_ = reader.end();
    if (end_.cut) {
        std::fprintf(stderr,
                     "mirevo-sim: %s: cut short after %llu command packets, at %.3f s of simulated time; "
                     "replaying up to there\n",
                     options.replay.c_str(), static_cast<unsigned long long>(end_.packets),
                     static_cast<double>(end_.endNs) * 1e-9);
    }
    Options recorded = options;
    recorded.robots = settings.robots;
    world_ = std::make_shared<world::World>(file.arena, world::WorldOptions{settings.noise, settings.seed, file.placement});
    radio_ = {settings.loss, settings.seed};
    try {
        world_->addRobots(placements(recorded, file));
    } catch (const std::invalid_argument& e) {
        std::cerr << "mirevo-sim: " << options.replay << ": damaged recording (" << e.what() << ")\n";
        return 2;
    }
    std::string why;
    if ((!options.svg.empty() && !canBeWritten("--svg", options.svg, why)) ||
        !startSampler(options, {settings.worldName, settings.seed, settings.noise, settings.lockstep, settings.loss},
                      *world_, sampler_, why)) {
        std::cerr << "mirevo-sim: " << why << "\n";
        return 2;
    }
    if (!options.svg.empty()) trace_.emplace();
    if (sampler_) flusher_.add([this](std::string& failure) { return sampler_->flush(failure); });
    return 0;
}

bool ReplayedRun::run(double speed, const std::atomic<bool>* stop, OnSample onSample) {
    // As in the run: the world follows simulated time in whole steps, the packets do not step it.
    auto responder = std::make_shared<firmware::WorldResponder>(world_, firmware::TimeMode::Simulated, radio_);
    DongleModel dongle(responder);
    WorldFollower follower(world_, std::chrono::nanoseconds(kSampleInterval).count(),
                                  [&](const world::Snapshot& snapshot) {
                                      if (trace_) trace_->record(snapshot);
                                      if (onSample) onSample(snapshot);
                                  });
    follower.follow(0);
    const Pace pace(speed);
    flusher_.start();
    try {
        const auto until = [&](std::int64_t at) {
            if ((stop != nullptr && stop->load(std::memory_order_relaxed)) ||
                flusher_.failed().load(std::memory_order_acquire)) {
                throw Stopped{};
            }
            pace.until(at);
            follower.follow(at);
        };
        RecordingReader(options_.replay)
            .replay(
                [&](std::int64_t steps, const Packet& packet) {
                    until(steps * kWorldStep);
                    dongle.exchange(packet);
                },
                // As in the run: a change the world made at the end of a step is made by its
                // step again; one made between steps is made once the world is there.
                [&](std::int64_t nanoseconds, bool duringStep, const world::WorldAction& action) {
                    std::string why;
                    if (duringStep) {
                        world_->schedule(nanoseconds, action, why);
                        return;
                    }
                    until(nanoseconds);
                    world_->apply(action, why);
                });
    } catch (const Stopped&) {
        return false;
    }
    pace.until(end_.endNs);
    follower.finish(end_.endNs);
    std::fprintf(stderr, "mirevo-sim: replayed %llu command packets over %.3f s of simulated time\n",
                 static_cast<unsigned long long>(end_.packets), static_cast<double>(end_.endNs) * 1e-9);
    return true;
}

int ReplayedRun::writeOutputs() {
    flusher_.stop();
    if (flusher_.failed().load()) return dropOutputs();
    std::vector<FinishedOutput> outputs;
    records::PendingFile picture;
    if (sampler_) {
        world_->observe(nullptr);
        outputs.push_back({[this](std::string& why) { return sampler_->finish(why); },
                           [this](std::string& why) { return sampler_->commit(why); }});
    }
    if (trace_) outputs.push_back(pictureOutput(picture, options_.svg, world_->arena(), *trace_, options_.svgColour));
    const std::vector<std::string> failures = putInPlace(outputs);
    if (failures.empty()) {
        if (trace_) std::cerr << "mirevo-sim: picture of the run in " << options_.svg << "\n";
        return 0;
    }
    tellFailures(failures, false, "replay");
    return 1;
}

int ReplayedRun::dropOutputs() {
    flusher_.stop();
    if (sampler_) world_->observe(nullptr);
    sampler_.reset();  // its temporary files go with it
    if (!flusher_.failed().load()) return 0;
    std::cerr << "mirevo-sim: " << flusher_.failure() << "; stopping the run\n";
    tellFailures({flusher_.failure()}, true, "replay");
    return 1;
}

}  // namespace sim::launcher
