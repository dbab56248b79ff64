#include "mirevo-lib/link-control.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "mirevo-lib/link-state.h"
#include "log/log-lines.h"
#include "mirevo-lib/pacing-sleep.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"
#include "mirevo-lib/shared-access.h"
#include "usb-comm/usb-comm.h"

namespace mirevo {
namespace {

// Taken by the application-side link control only.
std::mutex controlMutex;
bool dongleOpened = false;   // guarded by controlMutex
bool threadRunning = false;  // guarded by controlMutex

// How long a stop lets the exchange under way end by itself before it cuts the
// transfer in flight short: longer than any exchange with a dongle that answers,
// short enough for a stop to return at once to the person waiting for it.
constexpr auto kStopGrace = std::chrono::milliseconds(20);

std::atomic<bool> stopRequested{false};
// The thread's end, for a stop that waits for it a limited time.
std::mutex endMutex;
std::condition_variable endSignal;
bool threadEnded = false;  // guarded by endMutex
// A paused thread sleeps on this until a resume or a stop; each of those
// changes its flag first, then passes through the mutex and notifies, so that the
// sleeper, which tests the flags under the mutex, cannot miss it.
std::mutex wakeMutex;
std::condition_variable wakeSignal;

void openDongleOnce() {
    if (dongleOpened) return;
    openCommunication();  // without a dongle the link still runs and reports each failed exchange
    dongleOpened = true;
}

void startThread() {
    TX_buffer[0] = kPacketMarker;
    stopRequested.store(false, std::memory_order_relaxed);
    {
        std::lock_guard lock(endMutex);
        threadEnded = false;
    }
    if (pthread_create(&commThread, nullptr, CommThread, nullptr) != 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "Error creating thread");
        return;  // the dongle stays open for the next start or the stop
    }
    threadRunning = true;
}

}  // namespace

bool linkStopRequested() { return stopRequested.load(std::memory_order_relaxed); }

void wakeCommThread() {
    { std::lock_guard lock(wakeMutex); }
    wakeSignal.notify_all();
    wakePacingSleep();
}

void sleepWhilePaused() {
    std::unique_lock lock(wakeMutex);
    wakeSignal.wait(lock, [] { return load(stopTransmissionFlag) != 1 || linkStopRequested(); });
}

void commThreadEnded() {
    {
        std::lock_guard lock(endMutex);
        threadEnded = true;
    }
    endSignal.notify_all();
}

void startLink(void (*beforeThread)()) {
    std::lock_guard lock(controlMutex);
    const bool start = !threadRunning;
    if (start) openDongleOnce();
    if (beforeThread != nullptr) beforeThread();
    if (start) startThread();
}

void stopLink() {
    std::lock_guard lock(controlMutex);
    if (threadRunning) {
        // Cooperative: cancelling inside libusb would leave its locks held.
        stopRequested.store(true, std::memory_order_relaxed);
        wakeCommThread();
        {
            // A dongle that stopped answering would hold the thread for the
            // transfer's whole time-out.
            std::unique_lock endLock(endMutex);
            if (!endSignal.wait_for(endLock, kStopGrace, [] { return threadEnded; })) usb::abortTransfers();
        }
        pthread_join(commThread, nullptr);
        threadRunning = false;
    }
    if (dongleOpened) {
        closeCommunication();
        dongleOpened = false;
    }
}

}  // namespace mirevo

using namespace mirevo;

extern "C" {

void startCommunication(const int32_t* addresses, int32_t count) {
    startLink();
    setRobotAddresses(addresses, count);
}

void stopCommunication(void) { stopLink(); }

void stopTransferData(void) { store(stopTransmissionFlag, std::uint8_t{1}); }

void resumeTransferData(void) {
    store(stopTransmissionFlag, std::uint8_t{0});
    wakeCommThread();
}

}  // extern "C"
