#include "link-bench-load.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "free-transport.h"
#include "link-bench-thread.h"
#include "mirevo-lib/library-context.h"
#include "mirevo.h"

namespace linkbench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kStopRounds = 20;
const int32_t kRobot[] = {1};

// Processes that spin until they are killed, on whatever cores this one may use.
class BusyProcesses {
  public:
    // A child never leaves its loop; the volatile counter keeps the compiler from dropping the
    // work. A failed fork is not recorded, so count() can be lower than asked for.
    explicit BusyProcesses(int count) {
#if !defined(_WIN32)
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
#else
        (void)count;
#endif
    }
    ~BusyProcesses() {
#if !defined(_WIN32)
        // All children are killed before the first wait, so they end together; waiting then keeps
        // them from staying behind as zombies.
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
#endif
    }
    // A copy would kill and wait for the same processes a second time.
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;
    int count() const { return static_cast<int>(pids_.size()); }

  private:
#if !defined(_WIN32)
    std::vector<pid_t> pids_;
#else
    // Stays empty on Windows, so count() is 0 there and the busy case is reported as impossible to
    // start.
    std::vector<int> pids_;
#endif
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The reset comes before the start, so that the three sends waited for belong to this run. After 3
// s it returns without them and does not report it.
void startAndWaitForExchanges() {
    freetransport::reset();
    startCommunication(kRobot, 1);
    const auto limit = Clock::now() + std::chrono::seconds(3);
    while (freetransport::sendTimes().size() < 3 && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(1));
}

// Milliseconds that stopCommunication takes, at varied moments of the exchange cycle.
std::vector<double> stopTimes(bool paused) {
    std::vector<double> ms;
    for (int i = 0; i < kStopRounds; ++i) {
        startAndWaitForExchanges();
        if (paused) {
            stopTransferData();
            std::this_thread::sleep_for(milliseconds(10));
        }
        // Moves the stop through a 4 ms cycle: round 10 waits 3970 us, while round 11 wraps round
        // to 367 us.
        std::this_thread::sleep_for(microseconds(397 * i % 4000));
        const auto t0 = Clock::now();
        stopCommunication();
        ms.push_back(msSince(t0));
        // Lifts the pause only after the time is taken, so it does not add to the figure.
        resumeTransferData();
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

// The CPU values are fractions of one core, 0.01 being 1 %, and print turns them into percentages.
// The lists must be ascending, as quantile and the counts below a limit rely on it.
struct Figures {
    std::string realtime;
    std::vector<double> intervalsUs;  // ascending
    double perSecond = 0, cpuRunning = 0, cpuPaused = 0;
    long sendsAfterPause = 0;
    std::vector<double> stopRunningMs, stopPausedMs;
};

Figures measure(double seconds) {
    Figures f;
    const auto span = std::chrono::duration<double>(seconds);
    resumeTransferData();
    startAndWaitForExchanges();
    std::this_thread::sleep_for(milliseconds(1500));  // past the link's first second
    f.realtime = realtimeState(mirevo::linkState().commThread);
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds(mirevo::linkState().commThread);
    std::this_thread::sleep_for(span);
    const auto pauseAt = Clock::now();
    f.cpuRunning = (threadCpuSeconds(mirevo::linkState().commThread) - cpuStart) /
                   std::chrono::duration<double>(pauseAt - start).count();
    stopTransferData();
    std::this_thread::sleep_for(milliseconds(50));
    const double pauseCpuStart = threadCpuSeconds(mirevo::linkState().commThread);
    const auto pausedFrom = Clock::now();
    std::this_thread::sleep_for(span / 3);
    f.cpuPaused = (threadCpuSeconds(mirevo::linkState().commThread) - pauseCpuStart) /
                  std::chrono::duration<double>(Clock::now() - pausedFrom).count();
    stopCommunication();
    resumeTransferData();

    const auto times = freetransport::sendTimes();
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] < start || times[i] > pauseAt) continue;
        f.intervalsUs.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
    }
    f.sendsAfterPause = std::count_if(times.begin(), times.end(), [&](Clock::time_point t) { return t > pauseAt; });
    f.perSecond = static_cast<double>(f.intervalsUs.size()) / std::chrono::duration<double>(pauseAt - start).count();
    std::sort(f.intervalsUs.begin(), f.intervalsUs.end());
    f.stopRunningMs = stopTimes(false);
    f.stopPausedMs = stopTimes(true);
    return f;
}

void print(const char* load, const Figures& f) {
    const auto& v = f.intervalsUs;
    // Counts the values strictly below the limit: of 3900, 4000 and 4100, under(4000) is 1.
    const auto under = [&](double us) { return std::lower_bound(v.begin(), v.end(), us) - v.begin(); };
    std::printf("%-19s %11.1f %6.0f %6.0f %6.0f %6.0f %5td %5td %6.2f%% %6.2f%% %6.3f %6.3f %6.3f %6.3f %5ld  %s\n", load,
                f.perSecond, quantile(v, 0.0), quantile(v, 0.5), quantile(v, 0.99), quantile(v, 1.0), under(4000),
                under(3900), f.cpuRunning * 100, f.cpuPaused * 100, quantile(f.stopRunningMs, 0.5),
                quantile(f.stopRunningMs, 1.0), quantile(f.stopPausedMs, 0.5), quantile(f.stopPausedMs, 1.0),
                f.sendsAfterPause, f.realtime.c_str());
}

}  // namespace

void printLoadFigures(double seconds) {
    std::printf("\none robot; intervals between sends in us (<4000, <3900: how many); CPU of the link thread;\n"
                "stop: stopCommunication running and paused, median and max of %d, in ms; after pause: sends\n"
                "after stopTransferData; RT: real-time scheduling of the link thread\n",
                kStopRounds);
    std::printf("%-19s %11s %6s %6s %6s %6s %5s %5s %7s %7s %6s %6s %6s %6s %5s  %s\n", "load", "exchanges/s", "min",
                "median", "p99", "max", "<4000", "<3900", "CPU run", "CPU pau", "stop", "max", "stop p", "max",
                "after", "RT");
    print("free machine", measure(seconds));
    // Created only after the free machine has been measured. The destructor ends the processes on
    // the early return too.
    BusyProcesses busy(2);
    if (busy.count() < 2) {
        std::printf("two busy processes: cannot be started here\n");
        return;
    }
    print("two busy processes", measure(seconds));
}

}  // namespace linkbench
