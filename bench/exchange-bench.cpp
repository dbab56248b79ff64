// Cost of one exchange (64-byte write + 64-byte read) through the library's USB
// transport and the real libusb against the virtual dongle in this process, and
// the CPU the two sides spend while a read waits for a reply that does not come.
//   build/default/bench/exchange-bench [exchanges]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "dongle-bench.h"
#include "dongle/virtual-dongle.h"
#include "usb-comm/usb-comm.h"

namespace {

// This clock adds up the CPU time of the whole process, so the threads of the library, libusb and
// the virtual dongle are counted together.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes the list by value because it sorts it, and needs at least one sample. The index is cut
// down to a whole number: with 2000 samples, p = 0.99 gives 1979.01 and so element 1979.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the dongle is created: the program starts over here, and anything set up
    // earlier would be lost.
    bench::runBesideTheDongle(argv);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 2000;
    sim::VirtualDongle dongle(bench::cannedRobots());
    if (openCommunication() != 0) return 1;

    unsigned char command[64] = {0x27, 0};
    command[15] = 1;
    unsigned char reply[64];
    std::vector<double> micros;
    const double cpuStart = cpuSeconds();
    for (int i = 0; i < exchanges; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // One sample spans both calls, so it is a full round trip. A failure of either ends the
        // run with exit code 1.
        if (usb_send(command, 61) != 0 || usb_receive(reply, 64) != 0) return 1;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpuPerExchange = (cpuSeconds() - cpuStart) / exchanges * 1e6;
    std::printf("exchange (send+receive), %d samples: median %.0f us, p99 %.0f us, max %.0f us\n", exchanges,
                percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 1.0));
    std::printf("CPU per exchange (library, libusb and dongle together): %.0f us\n", cpuPerExchange);

    // No transfer is requested during these two seconds, so the figure is the background work of
    // the open connection.
    double idleStart = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("CPU while the dongle is open and idle: %.2f ms per second\n", (cpuSeconds() - idleStart) * 1e3 / 2);

    // Set before the send, so that this command already goes unanswered and the read below has to
    // wait.
    dongle.setFault(sim::Fault::NoReply);
    usb_send(command, 61);
    idleStart = cpuSeconds();
    const auto waitStart = std::chrono::steady_clock::now();
    std::fprintf(stderr, "(a read now waits for the 5 s time-out) ");
    usb_receive(reply, 64);
    // The CPU time is divided by the wait as measured, so the figure holds even if the read
    // returns earlier or later than announced.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    std::printf("CPU while a read waits for a missing reply: %.2f ms per second\n",
                (cpuSeconds() - idleStart) * 1e3 / waited);
    closeCommunication();
    return 0;
}
