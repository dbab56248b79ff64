// Pacing and CPU cost of the communication thread with 1, 4 and 100 robots.
//   link-bench-free [seconds]    against a transport that costs nothing
//   link-bench-dongle [seconds]  against the virtual dongle through the real libusb
//   MIREVO_TRACE=FILE link-bench-dongle [seconds]  the same with the packet trace on
// Prints, per robot count, the interval between command packets (min, median,
// p99, max), exchanges per second, and the thread's CPU time per second of
// running and of being paused, and how many intervals were long enough to
// have missed a whole 4 ms slot (over 8 ms). The free transport then runs one
// robot on a free machine and beside two busy processes, and adds how long a
// stop takes and whether the thread got real-time scheduling: run it pinned to
// two cores,
//   taskset -c 0,1 build/default/bench/link-bench-free
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "link-bench-thread.h"
#include "mirevo-lib/library-context.h"
#include "mirevo.h"

#if defined(BENCH_FREE_TRANSPORT)
#include "free-transport.h"
#include "link-bench-load.h"
#else
#include "dongle-bench.h"
#include "dongle/virtual-dongle.h"
#include "named-thread-cpu.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

using linkbench::quantile;
using linkbench::threadCpuSeconds;

}  // namespace

int main(int argc, char** argv) {
#if !defined(BENCH_FREE_TRANSPORT)
    bench::runBesideTheDongle(argv);
#endif
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const auto span = std::chrono::duration<double>(seconds);

#if defined(BENCH_FREE_TRANSPORT)
    std::printf("transport: free (no USB)\n");
#else
    sim::VirtualDongle dongle(bench::cannedRobots(100));
    std::printf("transport: virtual dongle through libusb (intervals seen at the dongle)\n");
    const char* trace = std::getenv("MIREVO_TRACE");
    const bool traced = trace != nullptr && *trace != '\0';
    if (traced) std::printf("packet trace: %s (last column: the trace writer thread's CPU time per second)\n", trace);
#endif
    std::printf("%7s %9s %9s %9s %9s %11s %12s %12s %7s\n", "robots", "min us", "median us", "p99 us", "max us",
                "exchanges/s", "CPU running", "CPU paused", "> 8 ms");

    for (int count : {1, 4, 100}) {
        std::vector<int32_t> addresses(count);
        for (int i = 0; i < count; ++i) addresses[i] = 1 + i;
#if defined(BENCH_FREE_TRANSPORT)
        freetransport::reset();
#else
        dongle.reset();
#endif
        resumeTransferData();
        startCommunication(addresses.data(), count);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // settle
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds(mirevo::linkState().commThread);
#if !defined(BENCH_FREE_TRANSPORT)
        const double writerStart = namedThreadCpuSeconds("mirevo-trace");
#endif
        std::this_thread::sleep_for(span);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double running = (threadCpuSeconds(mirevo::linkState().commThread) - cpuStart) / elapsed;
#if !defined(BENCH_FREE_TRANSPORT)
        const double writer = (namedThreadCpuSeconds("mirevo-trace") - writerStart) / elapsed;
#endif
        stopTransferData();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto pauseStart = Clock::now();
        const double pauseCpuStart = threadCpuSeconds(mirevo::linkState().commThread);
        std::this_thread::sleep_for(span / 3);
        const double paused = (threadCpuSeconds(mirevo::linkState().commThread) - pauseCpuStart) /
                              std::chrono::duration<double>(Clock::now() - pauseStart).count();
        stopCommunication();

        std::vector<double> intervals;
#if defined(BENCH_FREE_TRANSPORT)
        const auto times = freetransport::sendTimes();
        for (std::size_t i = 1; i < times.size(); ++i) {
            if (times[i] < start) continue;
            intervals.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
        }
#else
        const auto packets = dongle.commandPackets();
        const auto startUs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
        for (std::size_t i = 1; i < packets.size(); ++i) {
            if (packets[i].timeUs < startUs) continue;
            intervals.push_back(static_cast<double>(packets[i].timeUs - packets[i - 1].timeUs));
        }
#endif
        if (intervals.empty()) {
            std::printf("%7d no exchanges\n", count);
            continue;
        }
        const double perSecond = static_cast<double>(intervals.size()) / seconds;
        std::sort(intervals.begin(), intervals.end());
        const auto missed = std::count_if(intervals.begin(), intervals.end(), [](double us) { return us > 8000; });
        std::printf("%7d %9.0f %9.0f %9.0f %9.0f %11.1f %11.2f%% %11.2f%% %7ld", count, intervals.front(),
                    quantile(intervals, 0.5), quantile(intervals, 0.99), intervals.back(), perSecond, running * 100,
                    paused * 100, static_cast<long>(missed));
#if !defined(BENCH_FREE_TRANSPORT)
        if (traced) std::printf(" %11.2f%%", writer * 100);
#endif
        std::printf("\n");
    }
#if defined(BENCH_FREE_TRANSPORT)
    linkbench::printLoadFigures(seconds);
#endif
    return 0;
}
