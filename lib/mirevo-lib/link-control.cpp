#include "link-control.h"

#include <atomic>
#include <cstdio>

#include "link-state.h"
#include "packet-codec.h"
#include "robot-table.h"
#include "shared-access.h"
#include "usb-comm.h"

namespace mirevo {
namespace {

// Touched by the application's thread only.
bool dongleOpened = false;
bool threadStarted = false;

std::atomic<bool> stopRequested{false};

}  // namespace

bool linkStopRequested() { return stopRequested.load(std::memory_order_relaxed); }

bool openLink() {
    if (dongleOpened) return false;
    openCommunication();  // without a dongle the link still runs and reports each failed exchange
    dongleOpened = true;
    TX_buffer[0] = kPacketMarker;
    return true;
}

void startCommThread() {
    stopRequested.store(false, std::memory_order_relaxed);
    if (pthread_create(&commThread, nullptr, CommThread, nullptr) != 0) {
        std::fprintf(stderr, "Error creating thread\n");
        return;
    }
    threadStarted = true;
}

void stopLink() {
    if (threadStarted) {
        // Cooperative: cancelling inside libusb would leave its locks held.
        stopRequested.store(true, std::memory_order_relaxed);
        pthread_join(commThread, nullptr);
        threadStarted = false;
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
    if (openLink()) startCommThread();
    setRobotAddresses(addresses, count);
}

void stopCommunication(void) { stopLink(); }

void stopTransferData(void) { store(stopTransmissionFlag, std::uint8_t{1}); }

void resumeTransferData(void) { store(stopTransmissionFlag, std::uint8_t{0}); }

}  // extern "C"
