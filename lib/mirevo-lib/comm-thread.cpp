// The communication thread: paces the exchanges, rotates the packet groups and
// keeps the link statistics.
#include <chrono>

#include "mirevo-lib/link-control.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"
#include "mirevo-lib/slot-pacing.h"
#include "mirevo-lib/thread-scheduling.h"
#include "mirevo-lib/transfer-cycle.h"
#include "usb-comm/usb-comm.h"

using namespace mirevo;

namespace {

using Clock = std::chrono::steady_clock;  // wall-clock jumps must not stall the link

std::int64_t microsBetween(Clock::time_point earlier, Clock::time_point later) {
    return std::chrono::duration_cast<std::chrono::microseconds>(later - earlier).count();
}

void closeStatisticsInterval() {
    RobotTable& t = table();
    const double packets = load(linkState().numOfPackets);
    const std::uint32_t count = registeredCount();
    for (std::uint32_t i = 0; i < count; ++i) store(t.errorPercentage[i], load(t.numOfErrors[i]) / packets * 100.0);
    // Slots beyond the registered robots (the rest of the last group, a group
    // left when the count shrank) are exchanged and counted too: every count
    // starts again, so a robot registered later reports only its own interval.
    for (double& errors : t.numOfErrors) store(errors, 0.0);
    store(linkState().numOfPackets, 0.0);
}

}  // namespace

void mirevo::advancePacketGroup() {
    std::uint32_t next = load(linkState().currPacketId) + 1;
    if (4 * next >= registeredCount()) next = 0;
    store(linkState().currPacketId, next);
}

extern "C" void* CommThread(void*) {
    tuneCommThreadScheduling();
    SlotPacer pacer;
    Clock::time_point lastPacket = Clock::now();
    Clock::time_point lastStatistics = lastPacket;
    while (!linkStopRequested()) {
        if (load(linkState().stopTransmissionFlag) == 1) {
            sleepWhilePaused();
            // The exchange that follows a resume also waits its 4 ms for the next.
            lastPacket = Clock::now();
            continue;
        }
        usb::keepConnected();
        transferData();
        advancePacketGroup();
        // A stop cuts the wait short; the loop then ends.
        const Clock::time_point now = pacer.waitForNextSlot(lastPacket, kPacketIntervalUs, linkStopRequested);
        lastPacket = Clock::now();
        store(linkState().numOfPackets, load(linkState().numOfPackets) + 1.0);
        if (microsBetween(lastStatistics, now) <= load(linkState().statisticsIntervalUs)) continue;
        lastStatistics = Clock::now();
        closeStatisticsInterval();
    }
    commThreadEnded();
    return nullptr;
}
