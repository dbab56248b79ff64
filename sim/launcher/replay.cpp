#include "launcher/replay.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "clock/world-follower.h"
#include "dongle/dongle-model.h"
#include "launcher/recording-file.h"
#include "launcher/sample-interval.h"
#include "launcher/start-line.h"
#include "pictures/svg-writer.h"
#include "pictures/trace.h"
#include "world/world-file.h"
#include "world/world-responder.h"

namespace sim::launcher {
namespace {

// At --speed N, simulated time `ns` is due N times faster than the wall clock from the start.
class Pace {
  public:
    explicit Pace(double speed) : speed_(speed), start_(std::chrono::steady_clock::now()) {}
    void until(std::int64_t ns) const {
        if (speed_ <= 0) return;
        std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns / speed_)));
    }

  private:
    double speed_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

int replay(const Options& options) {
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
    Options recorded = options;
    recorded.robots = settings.robots;
    world::WorldOptions worldOptions{settings.noise, settings.loss, settings.seed};
    auto world = std::make_shared<world::World>(file.arena, worldOptions);
    try {
        for (const auto& robot : placements(recorded, file)) world->addRobot(robot);
    } catch (const std::invalid_argument& e) {
        std::cerr << "mirevo-sim: " << options.replay << ": damaged recording (" << e.what() << ")\n";
        return 2;
    }

    // As in the run: the world follows simulated time in whole steps, the packets do not step it.
    auto responder = std::make_shared<world::WorldResponder>(world, world::TimeMode::Simulated);
    DongleModel dongle(responder);
    pictures::Trace trace;
    auto sampler = options.svg.empty() ? clock::WorldFollower::Sampler()
                                       : [&trace](const world::Snapshot& snapshot) { trace.record(snapshot); };
    clock::WorldFollower follower(world, std::chrono::nanoseconds(kSampleInterval).count(), std::move(sampler));
    follower.follow(0);
    const Pace pace(options.speed);
    const RecordingEnd end = reader.replay([&](std::int64_t steps, const Packet& packet) {
        const std::int64_t at = steps * clock::kWorldStep;
        pace.until(at);
        follower.follow(at);
        dongle.exchange(packet);
    });
    pace.until(end.endNs);
    follower.finish(end.endNs);
    std::fprintf(stderr, "mirevo-sim: replayed %llu command packets over %.3f s of simulated time\n",
                 static_cast<unsigned long long>(end.packets), static_cast<double>(end.endNs) * 1e-9);

    if (options.svg.empty()) return 0;
    std::string error;
    if (!pictures::writeSvg(options.svg, world->arena(), trace, error, options.svgColour)) {
        std::cerr << "mirevo-sim: cannot write the picture: " << error << "\n";
        return 1;
    }
    std::cerr << "mirevo-sim: picture of the run in " << options.svg << "\n";
    return 0;
}

}  // namespace sim::launcher
