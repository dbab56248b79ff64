// The communication thread: paces the exchanges, rotates the packet groups and
// keeps the link statistics.
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "link-control.h"
#include "link-state.h"
#include "pacing-sleep.h"
#include "robot-table.h"
#include "shared-access.h"
#include "transfer-cycle.h"
#include "usb-comm.h"

using namespace mirevo;

namespace {

using Clock = std::chrono::steady_clock;  // wall-clock jumps must not stall the link

// The pacing sleeps until this long before the deadline, then polls the clock.
constexpr auto kSpinMargin = std::chrono::microseconds(100);

std::int64_t microsBetween(Clock::time_point earlier, Clock::time_point later) {
    return std::chrono::duration_cast<std::chrono::microseconds>(later - earlier).count();
}

// Returns the first clock reading more than kPacketIntervalUs after lastPacket.
Clock::time_point waitForNextSlot(Clock::time_point lastPacket) {
    Clock::time_point now = Clock::now();
    const auto deadline = lastPacket + std::chrono::microseconds(kPacketIntervalUs);
    if (deadline - now > kSpinMargin) pacingSleepUntil(deadline - kSpinMargin);
    for (now = Clock::now(); microsBetween(lastPacket, now) <= kPacketIntervalUs; now = Clock::now()) {
    }
    return now;
}

void closeStatisticsInterval() {
    const double packets = load(numOfPackets);
    const std::uint32_t count = registeredCount();
    for (std::uint32_t i = 0; i < count; ++i) store(errorPercentage[i], load(numOfErrors[i]) / packets * 100.0);
    // Slots beyond the registered robots (the rest of the last group, a group
    // left when the count shrank) are exchanged and counted too: every count
    // starts again, so a robot registered later reports only its own interval.
    for (double& errors : numOfErrors) store(errors, 0.0);
    store(numOfPackets, 0.0);
}

}  // namespace

void mirevo::advancePacketGroup() {
    std::uint32_t next = load(currPacketId) + 1;
    if (4 * next >= registeredCount()) next = 0;
    store(currPacketId, next);
}

extern "C" void* CommThread(void*) {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1000UL);  // wake within a microsecond of the pacing deadline
#endif
    Clock::time_point lastPacket = Clock::now();
    Clock::time_point lastStatistics = lastPacket;
    while (!linkStopRequested()) {
        if (load(stopTransmissionFlag) == 1) {
            sleepWhilePaused();
            continue;
        }
        usb::keepConnected();
        transferData();
        advancePacketGroup();
        const Clock::time_point now = waitForNextSlot(lastPacket);
        lastPacket = Clock::now();
        store(numOfPackets, load(numOfPackets) + 1.0);
        if (microsBetween(lastStatistics, now) <= load(statisticsIntervalUs)) continue;
        lastStatistics = Clock::now();
        closeStatisticsInterval();
    }
    commThreadEnded();
    return nullptr;
}
