#include "exchange-following.h"

#include <sched.h>
#include <time.h>

#include "clock/exchange-cpu.h"
#include "shim-core.h"

namespace sim::clock::shim {
namespace {

cpu_set_t starting;       // written once at start-up, before any thread of the program's
bool haveStarting = false;

enum class Following : std::uint8_t { NotYet, Follows, Never };
__thread Following following = Following::NotYet;
__thread bool libraryThread = false;
__thread bool onExchange = false;
__thread long long stretchBegan = -1;  // the thread's processor ns when its last wait ended
thread_local ExchangeCpu exchangeCpu;

long long threadCpuNs() {
    static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    timespec t{};
    if (real == nullptr || real(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
    return toNs(t);
}

bool onStartingProcessors() {
    cpu_set_t now;
    CPU_ZERO(&now);
    return haveStarting && sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&now, &starting);
}

void startOnStartingProcessors() {
    if (haveStarting) sched_setaffinity(0, sizeof starting, &starting);
}

void goBack() {
    following = Following::Never;
    if (onExchange) startOnStartingProcessors();
    onExchange = false;
}

void follow() {
    const ClockPage* page = clockPage();
    if (page == nullptr) return;
    const std::int32_t cpu = page->exchangeCpu.load(std::memory_order_relaxed);
    if (cpu < 0) return;  // none named (the emulated USB device): nothing moves
    if (following == Following::NotYet) {
        following = libraryThread || onStartingProcessors() ? Following::Follows : Following::Never;
        if (following == Following::Never) return;
    }
    onExchange = exchangeCpu.follow(cpu);
}

}  // namespace


void noteStartingProcessors() {
    CPU_ZERO(&starting);
    haveStarting = sched_getaffinity(0, sizeof starting, &starting) == 0;
}

void keepToExchangeCpu() {
    libraryThread = true;
    following = Following::Follows;
    follow();
}

void waitBegins() {
    if (following != Following::Follows || libraryThread || stretchBegan < 0) return;
    if (threadCpuNs() - stretchBegan > kComputesFor) goBack();
}

void waitEnded() {
    if (following == Following::Never) return;
    follow();
    if (following == Following::Follows && !libraryThread) stretchBegan = threadCpuNs();
}

bool onExchangeCpu() { return onExchange; }

int keptCpu() { return onExchange ? exchangeCpu.cpu() : -1; }

void leaveInheritedCpu(int cpu) {
    if (cpu >= 0) startOnStartingProcessors();
}

void startAfresh() {
    if (onExchange) startOnStartingProcessors();
    following = Following::NotYet;
    libraryThread = false;
    onExchange = false;
    stretchBegan = -1;
    exchangeCpu = ExchangeCpu();
}

}  // namespace sim::clock::shim
