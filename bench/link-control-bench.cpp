// How fast the link answers its controls, through the real libusb and the
// virtual dongle: the time from resumeTransferData to the next command packet,
// the time stopCommunication takes in each state of the link, and the time from
// a replug of the dongle to the next command packet.
//   build/default/bench/link-control-bench [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "dongle-bench.h"
#include "dongle/virtual-dongle.h"
#include "mirevo.h"
#include "support/core/eventually.h"

namespace {

FILE* out = stdout;  // the figures; the library's own error lines go to /dev/null

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::uint64_t micros(Clock::time_point t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polled finely: the figures are the times of the first packets after an event.
bool waitFor(const std::function<bool()>& done, milliseconds limit) {
    return testsupport::eventually(done, limit, std::chrono::microseconds(200));
}

// Milliseconds from `from` to the first command packet the dongle got after it; -1 if none within `limit`.
double msToNextPacket(sim::VirtualDongle& dongle, Clock::time_point from, milliseconds limit) {
    const std::uint64_t fromUs = micros(from);
    double found = -1.0;
    waitFor(
        [&] {
            const auto packets = dongle.commandPackets();
            for (auto it = packets.rbegin(); it != packets.rend() && it->timeUs >= fromUs; ++it)
                found = static_cast<double>(it->timeUs - fromUs) / 1000.0;
            return found >= 0.0;
        },
        limit);
    return found;
}

void report(const char* what, std::vector<double> ms) {
    std::vector<double> valid;
    int missing = 0;
    for (double v : ms) {
        if (v < 0) ++missing;
        else valid.push_back(v);
    }
    if (valid.empty()) {
        std::fprintf(out, "%-34s %3zu rounds: never (none of them within the limit)\n", what, ms.size());
        return;
    }
    std::sort(valid.begin(), valid.end());
    std::fprintf(out, "%-34s %3zu rounds: min %8.2f  median %8.2f  max %8.2f ms", what, ms.size(), valid.front(),
                valid[valid.size() / 2], valid.back());
    if (missing > 0) std::fprintf(out, "  (%d never)", missing);
    std::fprintf(out, "\n");
}

const int32_t kRobot[] = {1};

void startLink(sim::VirtualDongle& dongle) {
    dongle.reset();
    startCommunication(kRobot, 1);
    waitFor([&] { return dongle.commandCount() >= 5; }, milliseconds(3000));
}

}  // namespace

int main(int argc, char** argv) {
    bench::runBesideTheDongle(argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    sim::VirtualDongle dongle(bench::cannedRobots());
    out = fdopen(dup(STDOUT_FILENO), "w");
    setvbuf(out, nullptr, _IOLBF, 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::fprintf(out, "virtual dongle through libusb, one robot; times seen at the dongle or by the caller\n");

    // Resume: paused long enough for the thread to settle into its pause.
    {
        startLink(dongle);
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            stopTransferData();
            std::this_thread::sleep_for(milliseconds(30));
            const auto t0 = Clock::now();
            resumeTransferData();
            ms.push_back(msToNextPacket(dongle, t0, milliseconds(1000)));
            std::this_thread::sleep_for(milliseconds(10));
        }
        stopCommunication();
        report("resume to next packet", ms);
    }

    struct StopCase {
        const char* name;
        sim::Fault fault;
        bool paused;
        milliseconds into;  // how long the state lasts before the stop
    };
    const StopCase cases[] = {
        {"stop while paused", sim::Fault::None, true, milliseconds(30)},
        {"stop while running", sim::Fault::None, false, milliseconds(30)},
        {"stop while the read stalls", sim::Fault::StallRead, false, milliseconds(30)},
        {"stop while no reply comes", sim::Fault::NoReply, false, milliseconds(500)},
    };
    for (const StopCase& c : cases) {
        std::vector<double> ms;
        const int n = c.fault == sim::Fault::NoReply ? std::max(1, rounds / 5) : rounds;
        for (int i = 0; i < n; ++i) {
            startLink(dongle);
            dongle.setFault(c.fault);
            if (c.paused) stopTransferData();
            // Vary the moment of the stop within the exchange cycle.
            std::this_thread::sleep_for(c.into + std::chrono::microseconds(397 * i % 4000));
            const auto t0 = Clock::now();
            stopCommunication();
            ms.push_back(msSince(t0));
            resumeTransferData();
            dongle.setFault(sim::Fault::None);
        }
        report(c.name, ms);
    }

    // Reconnect: the dongle is away for 300 ms while the link runs.
    {
        std::vector<double> ms;
        const int n = std::max(1, rounds / 4);
        startLink(dongle);
        for (int i = 0; i < n; ++i) {
            dongle.unplug();
            std::this_thread::sleep_for(milliseconds(300));
            const auto t0 = Clock::now();
            dongle.replug();
            ms.push_back(msToNextPacket(dongle, t0, milliseconds(5000)));
        }
        const auto t0 = Clock::now();
        stopCommunication();
        std::fprintf(out, "(stop after the replugs took %.2f ms)\n", msSince(t0));
        report("replug to next packet", ms);
    }

    // A start with no dongle, plugged in later.
    {
        dongle.unplug();
        dongle.reset();
        startCommunication(kRobot, 1);
        std::this_thread::sleep_for(milliseconds(300));
        const auto t0 = Clock::now();
        dongle.replug();
        report("plug-in after start to next packet", {msToNextPacket(dongle, t0, milliseconds(5000))});
        stopCommunication();
    }
    return 0;
}
