// Runs the link on the scripted transport as a user whom the kernel refuses
// real-time scheduling, and writes what became of the link's thread to
// REPORT_FILE: its kernel thread id, policy and priority, and the process's
// real-time CPU limit. It prints nothing itself, so that whatever reaches its
// standard streams came from the library.
// usage: realtime-probe REPORT_FILE
// Exit: 0 after the link's first exchange, 2 when the rights cannot be dropped,
// 3 when the kernel grants real-time scheduling all the same, 4 with no exchange.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "mirevo.h"
#include "support/core/scripted-transport.h"

namespace {

std::atomic<pid_t> linkThread{0};

bool kernelGrantsRealtime() {
    bool granted = false;
    std::thread attempt([&] {
        sched_param param{};
        param.sched_priority = 1;
        granted = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    });
    attempt.join();
    return granted;
}

const char* policyName(int policy) {
    switch (policy & ~SCHED_RESET_ON_FORK) {
        case SCHED_OTHER: return "other";
        case SCHED_FIFO: return "fifo";
        case SCHED_RR: return "rr";
        default: return "unknown";
    }
}

long long limitValue(rlim_t value) { return value == RLIM_INFINITY ? -1 : static_cast<long long>(value); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return 2;
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 2;  // no CAP_SYS_NICE either
    if (kernelGrantsRealtime()) return 3;

    scripted::reset();
    scripted::observeSends([](const scripted::Packet&) { linkThread.store(gettid()); });
    const int32_t one[] = {1};
    startCommunication(one, 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (linkThread.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t tid = linkThread.load();
    if (tid == 0) return 4;
    const int policy = sched_getscheduler(tid);
    sched_param param{};
    sched_getparam(tid, &param);
    rlimit rttime{};
    getrlimit(RLIMIT_RTTIME, &rttime);
    stopCommunication();

    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) return 2;
    std::fprintf(report, "{\"tid\": %d, \"policy\": \"%s\", \"priority\": %d, \"rttime\": [%lld, %lld]}\n",
                 static_cast<int>(tid), policyName(policy), param.sched_priority, limitValue(rttime.rlim_cur),
                 limitValue(rttime.rlim_max));
    return std::fclose(report) == 0 ? 0 : 2;
}
