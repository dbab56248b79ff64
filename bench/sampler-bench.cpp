// Cost of the run's log and metrics: CPU per 4 ms world step of the swarm world
// with 1, 10 and 100 robots driving, without a sampler, with the metrics only,
// with the metrics and the event log, and with the metrics and a log row per
// robot every 100 ms (plain and gzip); and the same in the foraging world, its
// eight robots among a dozen movable pucks, whose metrics follow each puck.
//   build/default/bench/sampler-bench [simulated seconds]   (default 20)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "firmware/radio-firmware.h"
#include "records/sampler.h"
#include "world/world-file.h"
#include "world/world.h"

namespace {

using namespace sim::world;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Microseconds of CPU per step, the robots driving in circles of their own.
double perStep(const WorldFile& file, int robots, double seconds, const std::string& log, bool metrics,
               const std::string& folder, bool events = false) {
    auto world = std::make_shared<World>(file.arena, WorldOptions{});
    for (int a = 1; a <= robots; ++a) {
        // The world file's start poses where it gives them, else laid out.
        RobotPlacement p = static_cast<std::size_t>(a) <= file.robots.size() ? file.robots[a - 1] : RobotPlacement{};
        p.address = static_cast<std::uint16_t>(a);
        world->addRobot(p);
    }
    std::shared_ptr<sim::records::Sampler> sampler;
    if (!log.empty() || metrics) {
        sim::records::SamplerSettings settings;
        if (!log.empty()) settings.logPath = folder + "/" + log;
        if (metrics) settings.metricsPath = folder + "/metrics.json";
        if (events) settings.eventLogPath = folder + "/events.jsonl";
        sampler = std::make_shared<sim::records::Sampler>(world->arena(), settings);
        std::string why;
        if (!sampler->open(why)) {
            std::fprintf(stderr, "sampler-bench: %s\n", why.c_str());
            std::exit(1);
        }
        world->observe(sampler);
    }
    sim::firmware::RadioFirmware firmware(*world, {});
    const int steps = static_cast<int>(seconds / 0.004);
    const double start = cpuSeconds();
    for (int i = 0; i < steps; ++i) {
        firmware.beginPacket();
        for (int a = 1; a <= robots; ++a) {
            sim::RobotCommand c;
            c.address = static_cast<std::uint16_t>(a);
            c.leftSpeed = 20 + a % 7;
            c.rightSpeed = 30 - a % 5;
            firmware.respond(c);
        }
        world->step(0.004);
    }
    if (sampler) {
        world->observe(nullptr);
        std::string why;
        sampler->finish(why);  // the files' last writes count too
    }
    return (cpuSeconds() - start) / steps * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const WorldFile file = loadWorldFile(WORLDS_DIR "/swarm.json");
    char folder[] = "/tmp/sampler-bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const WorldFile foraging = loadWorldFile(WORLDS_DIR "/foraging.json");
    std::printf("CPU per 4 ms step, us (%.0f s simulated)\n", seconds);
    std::printf("%-9s %7s %10s %10s %10s %12s %12s\n", "world", "robots", "world", "+metrics", "+events", "+log (csv)",
                "+log (gz)");
    struct Row { const char* name; const WorldFile& file; int robots; };
    for (const Row& row : {Row{"swarm", file, 1}, Row{"swarm", file, 10}, Row{"swarm", file, 100}, Row{"foraging", foraging, 8}}) {
        const double bare = perStep(row.file, row.robots, seconds, "", false, folder);
        const double metrics = perStep(row.file, row.robots, seconds, "", true, folder);
        const double events = perStep(row.file, row.robots, seconds, "", true, folder, true);
        const double plain = perStep(row.file, row.robots, seconds, "log.csv", true, folder);
        const double gz = perStep(row.file, row.robots, seconds, "log.csv.gz", true, folder);
        std::printf("%-9s %7d %10.1f %10.1f %10.1f %12.1f %12.1f\n", row.name, row.robots, bare, metrics, events, plain, gz);
    }
    for (const char* name : {"log.csv", "log.csv.gz", "metrics.json", "events.jsonl"}) unlink((std::string(folder) + "/" + name).c_str());
    rmdir(folder);
    return 0;
}
