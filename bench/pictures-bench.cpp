// What the launcher's pictures cost: recording a snapshot into the trace, one
// frame of the live view, and the SVG of a long run, for 1, 10 and 100 robots
// on robots that keep moving and changing colour.
//   pictures-bench [seconds-of-run]   (default 60: the simulated run the SVG covers)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "views/svg-writer.h"
#include "views/terminal-frame.h"
#include "views/trace.h"
#include "world/world-file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Depends only on its arguments, so every run draws the same pictures. The robots circle the
// centre 0.7 rad apart and reach at most 40 % of the width and height from it, which keeps them
// between 10 % and 90 % of the arena.
sim::world::Snapshot swarmAt(double t, int robots, double width, double height) {
    sim::world::Snapshot s;
    s.time = t;
    for (int i = 0; i < robots; ++i) {
        sim::world::RobotState r;
        r.address = static_cast<std::uint16_t>(i + 1);
        const double phase = t * 0.4 + i * 0.7;
        r.position = {width / 2 + width * 0.4 * std::cos(phase), height / 2 + height * 0.4 * std::sin(phase * 1.3)};
        r.heading = phase;
        // The colours move on by one robot each second: at t = 0 robot 0 is green, robot 1 red and
        // robot 2 dark; at t = 1 robot 0 is red, robot 1 dark and robot 2 green.
        r.green = (static_cast<int>(t) + i) % 3 == 0 ? 60 : 0;
        r.red = (static_cast<int>(t) + i) % 3 == 1 ? 80 : 0;
        r.replies = static_cast<std::uint64_t>(t * 250);
        s.robots.push_back(r);
    }
    return s;
}

// Average per repetition, so count must not be 0.
double microsSince(Clock::time_point start, int count) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    const double run = argc > 1 ? std::atof(argv[1]) : 60;
    const sim::world::Arena arena = sim::world::loadWorldFile(WORLDS_DIR "/swarm.json").arena;
    std::printf("pictures of a %.0f s run in \"%s\" (snapshots every 20 ms, as the launcher takes them)\n", run,
                arena.name.c_str());
    std::printf("%8s %16s %16s %14s %12s %12s\n", "robots", "record (us)", "frame (us)", "frame bytes",
                "svg (ms)", "svg (KiB)");
    for (const int robots : {1, 10, 100}) {
        sim::views::Trace trace;
        const int snapshots = static_cast<int>(run / 0.02);
        double recordMicros = 0;
        for (int k = 0; k < snapshots; ++k) {
            const auto snapshot = swarmAt(k * 0.02, robots, arena.width, arena.height);
            const auto start = Clock::now();
            trace.record(snapshot);
            recordMicros += microsSince(start, 1);
        }
        const auto last = swarmAt(run, robots, arena.width, arena.height);
        sim::views::FrameInput in;
        in.arena = &arena;
        in.snapshot = &last;
        for (const auto& r : last.robots) in.replyRates[r.address] = 250;
        in.rows = 40;
        in.columns = 120;
        in.stripLines = {"Insert the robot address: 1", ""};
        const int frames = 200;
        std::size_t bytes = 0;
        auto start = Clock::now();
        for (int k = 0; k < frames; ++k) bytes = sim::views::renderFrame(in).text.size();
        const double frameMicros = microsSince(start, frames);
        start = Clock::now();
        const std::string svg = sim::views::renderSvg(arena, trace);
        const double svgMillis = microsSince(start, 1) / 1000;
        std::printf("%8d %16.2f %16.1f %14zu %12.1f %12.1f\n", robots, recordMicros / snapshots, frameMicros, bytes,
                    svgMillis, svg.size() / 1024.0);
    }
    return 0;
}
