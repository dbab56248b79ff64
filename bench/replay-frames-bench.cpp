// What a replay's page keeps and costs, for 100 robots: the memory of its
// frames (a frame every 40 ms of simulated time, thinned past the store's
// bound) and the most the process held meanwhile (its peak resident size
// above where it started: thinning included), the launcher's cost of keeping one, of looking one up when the
// slider moves, and of a tab's fetch of the 30 s before a jump (225 frames).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "web/frame-store.h"
#include "web/live-frames.h"

namespace {

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // KiB on Linux
}

double microseconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
    // What a frame holds does not change its cost: robots somewhere, reporting something.
    sim::world::Snapshot snapshot;
    std::map<std::uint16_t, double> rates;
    for (int a = 1; a <= 100; ++a) {
        sim::world::RobotState robot;
        robot.address = static_cast<std::uint16_t>(a);
        robot.position = {123.456 * a, 4321.0 - 17.3 * a};
        robot.heading = 0.01 * a;
        robot.red = robot.green = 50;
        robot.reported.prox = {512, 300, 40, 7, 0, 9, 88, 1200};
        robot.reported.ground = {810, 805, 799, 812};
        robot.reported.battery = 955;
        snapshot.robots.push_back(robot);
        rates[robot.address] = 9.9;
    }

    const double peakBefore = peakResidentMiB();
    sim::web::FrameStore store;
    constexpr std::int64_t kFrame = sim::web::FrameStore::kEvery;
    std::int64_t fullRateUntil = -1;
    const auto start = std::chrono::steady_clock::now();
    constexpr int kMinutes = 60;
    const std::int64_t frames = kMinutes * 60'000'000'000LL / kFrame;
    for (std::int64_t i = 0; i < frames; ++i) {
        snapshot.nanoseconds = i * kFrame;
        store.add(snapshot, rates);
        if (fullRateUntil < 0 && store.every() > kFrame) fullRateUntil = snapshot.nanoseconds;
    }
    const double perAdd = microseconds(std::chrono::steady_clock::now() - start) / static_cast<double>(frames);
    std::printf("%d min of 100 robots: %.1f MiB kept (bound %.0f MiB), peak %.1f MiB above the start, a frame every "
                "%lld ms (full rate, 40 ms, for the first %.1f min); keeping a frame %.1f us\n",
                kMinutes, static_cast<double>(store.bytes()) / (1 << 20),
                static_cast<double>(sim::web::FrameStore::kMostBytes) / (1 << 20), peakResidentMiB() - peakBefore,
                static_cast<long long>(store.every() / 1'000'000), static_cast<double>(fullRateUntil) / 60e9, perAdd);

    sim::web::FrameStore::Frame frame;
    constexpr int kLookups = 2000;
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i) store.at(static_cast<std::int64_t>(i) * 1'000'000'000LL, frame);
    std::printf("the frame at a time (the slider moved): %.1f us\n",
                microseconds(std::chrono::steady_clock::now() - begin) / kLookups);

    begin = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < 225; ++i) {
        store.at(static_cast<std::int64_t>(i) * kFrame, frame);
        bytes += sim::web::frameJson(frame.snapshot, frame.rates, sim::web::FrameClock{}).size();
    }
    std::printf("the 30 s before a jump (225 frames as JSON): %.0f ms, %.1f MB\n",
                microseconds(std::chrono::steady_clock::now() - begin) / 1000, static_cast<double>(bytes) / 1e6);
}
