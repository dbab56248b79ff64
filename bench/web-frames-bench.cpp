// What the live page's frames cost the launcher's main thread: encoding one
// frame of 100 robots as JSON (25 of them a second), and its size.
#include <chrono>
#include <cstdio>

#include "web/live-frames.h"
#include "world/world-file.h"
#include "world/world.h"

int main() {
    const auto file = sim::world::loadWorldFile(WORLDS_DIR "/swarm.json");
    sim::world::World world(file.arena, {});
    for (int a = 1; a <= 100; ++a) {
        sim::world::RobotPlacement robot;
        robot.address = static_cast<std::uint16_t>(a);
        world.addRobot(robot);
    }
    world.step(0.1);
    std::map<std::uint16_t, double> rates;
    for (int a = 1; a <= 100; ++a) rates[static_cast<std::uint16_t>(a)] = 9.9;

    constexpr int kFrames = 2000;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) bytes += sim::web::frameJson(world.snapshot(), rates, {}).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perFrame = seconds / kFrames * 1e6;
    std::printf("frame of 100 robots (snapshot and JSON): %.0f us, %zu bytes; at 25 frames/s %.2f %% of a core\n",
                perFrame, bytes / kFrames, perFrame * 25 / 1e4);
}
