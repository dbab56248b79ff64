// Cost of the simulated world.
//   build/default/bench/world-bench [seconds] [exchanges]
// Prints, for 1, 10 and 100 robots in the swarm world:
//  - the world's step as a run on simulated time (or its replay) takes it, over
//    a minute of simulated time: 4 ms of the world and one command packet of
//    four robots answered, with the robots' IR emitters off, on, and on with
//    the log's readings of every robot every 100 ms;
//  - world steps per second (10 ms steps, every robot driving), without and with
//    every robot's sensors read each step;
//  - the CPU share of one core in real time: the world stepping at 100 Hz while
//    a feeder serves one command packet of four robots every 4 ms, as the link does;
// and then the cost of one exchange through the library's USB transport, the
// real libusb and the emulated dongle, with canned robots and with the world
// behind the dongle.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dongle-bench.h"
#include "radio/dongle-model.h"
#include "dongle/virtual-dongle.h"
#include "usb-comm/usb-comm.h"
#include "world/step-observer.h"
#include "world/world-file.h"
#include "firmware/world-responder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace sim::world;
using namespace sim::firmware;

// The process clock sums the CPU time of all threads, so work done off the calling thread is
// counted and time spent asleep is not.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's samples in order. The index is cut down to a
// whole number, without interpolation: for 2000 samples, p = 0.99 gives 0.99 * 1999 = 1979.01, so
// element 1979.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The link's side: four robots per packet, groups in turn, each driven by the
// demo's rule from its latest proximity readings.
class Feeder {
  public:
    // `drivers`: how many robots (the first ones) drive; the rest are told to stand.
    explicit Feeder(int robots, bool emitters = false, int drivers = 100)
        : robots_(robots), drivers_(drivers), emitters_(emitters), values_(static_cast<std::size_t>(robots)) {}

    sim::Packet next() {
        sim::Packet p{};
        p[0] = sim::kPacketMarker;
        const int groups = (robots_ + 3) / 4;
        for (int k = 0; k < sim::kSlotsPerPacket; ++k) {
            const int id = 4 * group_ + k;
            if (id >= robots_) break;
            const auto& prox = values_[static_cast<std::size_t>(id)].prox;
            const int right = std::min((prox[0] / 2 + prox[1]) / 5, 60), left = std::min((prox[0] / 2 + prox[7]) / 5, 60);
            sim::RobotCommand c;
            c.address = static_cast<std::uint16_t>(id + 1);
            c.rightSpeed = id < drivers_ ? 30 - left : 0;
            c.leftSpeed = id < drivers_ ? 30 - right : 0;
            if (emitters_) c.firstFlags = sim::flag::kFrontIrs | sim::flag::kBackIr;
            sim::encodeCommandSlot(p, k, c);
        }
        current_ = group_;
        group_ = (group_ + 1) % groups;
        return p;
    }

    void take(const sim::Packet& reply) {
        for (int k = 0; k < sim::kSlotsPerPacket; ++k) {
            const int id = 4 * current_ + k;
            const sim::ReplySlot slot = sim::replySlotOf(reply, k);
            // Slots past the last robot have no entry in values_. A reply of another kind is
            // passed over too, so that robot's earlier readings go on steering it.
            if (id >= robots_ || slot[0] != sim::reply::kProximity) continue;
            sim::decodeReply(slot, values_[static_cast<std::size_t>(id)]);
        }
    }

  private:
    int robots_, drivers_, group_ = 0, current_ = 0;
    bool emitters_;
    std::vector<sim::SensorValues> values_;
};

// Addresses run from 1 to robots without gaps, which Feeder and the sensor loop rely on. Each
// robot starts on a heading of its own.
std::shared_ptr<World> swarm(const WorldFile& file, int robots) {
    auto world = std::make_shared<World>(file.arena, WorldOptions{});
    for (int i = 1; i <= robots; ++i) world->addRobot({.address = static_cast<std::uint16_t>(i), .heading = i * 2.4});
    return world;
}

// Takes every robot's readings every 100 ms of simulated time, as --log does.
class LogRows : public StepObserver {
  public:
    bool wantsReadings(std::int64_t nanoseconds) const override { return nanoseconds % 100'000'000 == 0; }
    void observe(const Snapshot& snapshot) override { rows += snapshot.robots.size(); }
    std::size_t rows = 0;
};

// The world with a dozen movable pucks on a grid across the hall (robots laid
// out around them), as a foraging run has.
WorldFile withPucks(const WorldFile& file) {
    WorldFile out = file;
    for (int i = 0; i < 12; ++i) {
        Obstacle puck{.kind = Obstacle::Kind::Cylinder, .center = {300.0 + 600 * (i % 4), 300.0 + 600 * (i / 4)}, .radius = 15};
        puck.movable = true;
        puck.mass = 0.010;
        out.arena.obstacles.push_back(puck);
    }
    return out;
}

// 60 s of simulated time, as a replay of a minute's run.
void simulatedStep(const WorldFile& file, int robots) {
    constexpr long kSteps = 15000;
    struct Case { const char* what; bool emitters, log, pucks; int drivers = 100; };
    for (const Case c : {Case{"IR emitters off:", false, false, false}, Case{"every robot's IR emitters on:", true, false, false},
                         Case{"emitters on, log rows:", true, true, false}, Case{"emitters off, 12 pucks:", false, false, true},
                         Case{"one driving, the rest standing:", false, false, false, 1}}) {
        auto world = swarm(c.pucks ? withPucks(file) : file, robots);
        auto rows = std::make_shared<LogRows>();
        if (c.log) world->observe(rows);
        sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::Lockstep));
        Feeder feeder(robots, c.emitters, c.drivers);
        const double cpuStart = cpuSeconds();
        for (long step = 0; step < kSteps; ++step) feeder.take(model.exchange(feeder.next()));
        const double cpu = cpuSeconds() - cpuStart;
        std::printf("  %3d robots, %-31s %6.1f us per step (%.0f s simulated)\n", robots, c.what, cpu / kSteps * 1e6,
                    world->time());
    }
}

// The responder is not started here: after one round of commands the world moves only through the
// explicit step() calls below.
void stepsPerSecond(const WorldFile& file, int robots, double seconds) {
    for (const bool withSensors : {false, true}) {
        auto world = swarm(file, robots);
        sim::DongleModel model(std::make_shared<WorldResponder>(world, TimeMode::RealTime));
        Feeder feeder(robots);
        for (int g = 0; g < (robots + 3) / 4; ++g) feeder.take(model.exchange(feeder.next()));  // set every robot going
        long steps = 0;
        const double cpuStart = cpuSeconds();
        const auto start = Clock::now();
        // Wall time decides when to stop, but the rates printed below divide by CPU time, so
        // moments when the process was not running do not lower them.
        while (since(start) < seconds) {
            world->step(0.01);
            if (withSensors) {
                for (int i = 1; i <= robots; ++i) world->sensors(static_cast<std::uint16_t>(i));
            }
            ++steps;
        }
        const double cpu = cpuSeconds() - cpuStart;
        std::printf("  %3d robots, %-28s %9.0f steps/s (%.1f us per step)\n", robots,
                    withSensors ? "every robot's sensors read:" : "stepping only:", steps / cpu, cpu / steps * 1e6);
    }
}

void realTimeShare(const WorldFile& file, int robots, double seconds) {
    auto world = swarm(file, robots);
    auto responder = std::make_shared<WorldResponder>(world, TimeMode::RealTime);
    sim::DongleModel model(responder);
    Feeder feeder(robots);
    responder->start();
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    auto next = start;
    long packets = 0;
    while (since(start) < seconds) {
        feeder.take(model.exchange(feeder.next()));
        ++packets;
        // The deadline advances from the previous deadline, not from the current time. After a
        // late packet the following sleeps are shorter or return at once, so the average stays at
        // 250 packets/s as long as the loop can keep up.
        next += std::chrono::milliseconds(4);
        std::this_thread::sleep_until(next);
    }
    // Both clocks are read before stop(), so shutting the responder down is not charged to the
    // measured share.
    const double wall = since(start), cpu = cpuSeconds() - cpuStart;
    responder->stop();
    std::printf("  %3d robots: %5.1f %% of one core (%.0f packets/s, %.2f s simulated in %.2f s)\n", robots,
                100 * cpu / wall, packets / wall, world->time(), wall);
}

// Needs a link already opened with openCommunication(). One fixed packet is sent every time, so
// the runs differ only in what answers behind the dongle.
void exchangeCost(const char* what, int exchanges) {
    unsigned char command[64] = {sim::kPacketMarker, 0};
    command[15] = 1;
    unsigned char reply[64];
    std::vector<double> micros;
    const double cpuStart = cpuSeconds();
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        // Success needs 61 bytes sent and a full 64 byte reply. One failure ends the run without
        // figures, since a time-out would swamp the percentiles.
        if (usb_send(command, 61) != 0 || usb_receive(reply, 64) != 0) {
            std::printf("  %s: the exchange failed\n", what);
            return;
        }
        micros.push_back(since(start) * 1e6);
    }
    const double cpu = (cpuSeconds() - cpuStart) / exchanges * 1e6;
    std::printf("  %-46s median %4.0f us, p99 %4.0f us, CPU %3.0f us per exchange\n", what, percentile(micros, 0.5),
                percentile(micros, 0.99), cpu);
}

}  // namespace

int main(int argc, char** argv) {
    bench::runBesideTheDongle(argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int exchanges = argc > 2 ? std::atoi(argv[2]) : 2000;
    const WorldFile file = loadWorldFile(WORLDS_DIR "/swarm.json");

    std::printf("The world's step on simulated time (4 ms and one packet of four robots, CPU per step):\n");
    for (const int robots : {1, 10, 100}) simulatedStep(file, robots);
    std::printf("World steps per second (10 ms steps, robots driving the demo rule):\n");
    for (const int robots : {1, 10, 100}) stepsPerSecond(file, robots, seconds);
    std::printf("CPU in real time (world at 100 Hz, one packet of four robots every 4 ms):\n");
    for (const int robots : {1, 10, 100}) realTimeShare(file, robots, seconds);

    std::printf("One exchange through the library's transport, libusb and the emulated dongle:\n");
    {
        sim::VirtualDongle dongle(bench::cannedRobots());
        if (openCommunication() != 0) return 1;
        exchangeCost("canned robots:", exchanges);
        closeCommunication();
    }
    {
        auto world = swarm(file, 100);
        sim::VirtualDongle dongle(std::make_shared<WorldResponder>(world, TimeMode::Lockstep));
        if (openCommunication() != 0) return 1;
        exchangeCost("the world of 100 robots behind it, lockstep:", exchanges);
        closeCommunication();
    }
    return 0;
}
