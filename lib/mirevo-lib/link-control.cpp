#include "mirevo-lib/link-control.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "log/log-lines.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/pacing-sleep.h"
#include "concurrency/shared-access.h"
#include "usb-comm/usb-comm.h"

namespace mirevo {
namespace {

// How long a stop lets the exchange under way end by itself before it cuts the
// transfer in flight short: longer than any exchange with a dongle that answers,
// short enough for a stop to return at once to the person waiting for it.
constexpr auto kStopGrace = std::chrono::milliseconds(20);

LinkControl& control() { return context().control; }

void openDongleOnce() {
    if (control().dongleOpened) return;
    openCommunication();  // without a dongle the link still runs and reports each failed exchange
    control().dongleOpened = true;
}

void startThread() {
    LinkControl& c = control();
    packets().TX_buffer[0] = kPacketMarker;
    store(c.stopRequested, false);
    {
        std::lock_guard<std::mutex> lock(c.endMutex);
        c.threadEnded = false;
    }
    if (pthread_create(&linkState().commThread, nullptr, CommThread, nullptr) != 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "Error creating thread");
        return;  // the dongle stays open for the next start or the stop
    }
    c.threadRunning = true;
}

}  // namespace

bool linkStopRequested() { return load(control().stopRequested); }

void wakeCommThread() {
    LinkControl& c = control();
    { std::lock_guard<std::mutex> lock(c.wakeMutex); }
    c.wakeSignal->notify_all();
    wakePacingSleep();
}

void sleepWhilePaused() {
    LinkControl& c = control();
    std::unique_lock<std::mutex> lock(c.wakeMutex);
    c.wakeSignal->wait(lock, [] { return load(linkState().stopTransmissionFlag) != 1 || linkStopRequested(); });
}

void commThreadEnded() {
    LinkControl& c = control();
    {
        std::lock_guard<std::mutex> lock(c.endMutex);
        c.threadEnded = true;
    }
    c.endSignal->notify_all();
}

void startLink(void (*beforeThread)()) {
    std::lock_guard<std::mutex> lock(control().controlMutex);
    const bool start = !control().threadRunning;
    if (start) openDongleOnce();
    if (beforeThread != nullptr) beforeThread();
    if (start) startThread();
}

void stopLink() {
    LinkControl& c = control();
    std::lock_guard<std::mutex> lock(c.controlMutex);
    if (c.threadRunning) {
        // Cooperative: cancelling inside libusb would leave its locks held.
        store(c.stopRequested, true);
        wakeCommThread();
        {
            // A dongle that stopped answering would hold the thread for the
            // transfer's whole time-out.
            std::unique_lock<std::mutex> endLock(c.endMutex);
            if (!c.endSignal->wait_for(endLock, kStopGrace, [&c] { return c.threadEnded; })) usb::abortTransfers();
        }
        pthread_join(linkState().commThread, nullptr);
        c.threadRunning = false;
    }
    if (c.dongleOpened) {
        closeCommunication();
        c.dongleOpened = false;
    }
}

}  // namespace mirevo

using namespace mirevo;

extern "C" {

void startCommunication(const int32_t* addresses, int32_t count) {
    // The robots first: the thread's first packet already names them, so that
    // the same program sends the same packets however the threads are scheduled.
    setRobotAddresses(addresses, count);
    startLink();
}

void stopCommunication(void) { stopLink(); }

void stopTransferData(void) { store(linkState().stopTransmissionFlag, std::uint8_t{1}); }

void resumeTransferData(void) {
    store(linkState().stopTransmissionFlag, std::uint8_t{0});
    wakeCommThread();
}

}  // extern "C"
