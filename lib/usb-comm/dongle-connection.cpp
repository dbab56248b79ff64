// Finding, opening and claiming the dongle, and finding it again after it was
// lost: the transport's open, close and reconnection.
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "log/log-lines.h"
#include "concurrency/shared-access.h"
#include "trace/packet-trace.h"
#include "usb-comm/dongle-diagnosis.h"
#include "usb-comm/dongle-identity.h"
#include "usb-comm/transport-state.h"
#include "usb-comm/usb-comm.h"
#include "mirevo.h"

namespace mirevo::usb {
namespace {

static_assert(MIREVO_LINK_OK == 0, "a context at program start reports no failure");

using Clock = TransportState::Clock;
constexpr auto kReconnectInterval = std::chrono::seconds(1);

bool abortRequested() {
    TransportState& t = transportState();
    std::lock_guard<std::mutex> lock(t.flightMutex);
    return t.aborting;
}

void dropHandle() {
    TransportState& t = transportState();
    std::atomic_ref(t.connected).store(false);
    if (t.devh == nullptr) return;
    if (t.claimed) libusb_release_interface(t.devh, kInterface);
    libusb_close(t.devh);
    t.devh = nullptr;
    t.claimed = false;
}

// The first device with the dongle's ids that opens, found in libusb's list so
// that the reason for a failed open is known.
Attempt findAndOpen() {
    TransportState& t = transportState();
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    Attempt attempt{Outcome::NotFound, 0};
    for (ssize_t i = 0; i < count && t.devh == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != kVendorId || descriptor.idProduct != kProductId) continue;
        const int result = libusb_open(list[i], &t.devh);
        if (result != 0) {
            t.devh = nullptr;
            if (attempt.outcome == Outcome::NotFound) attempt = {Outcome::OpenFailed, result};
        }
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    return t.devh != nullptr ? Attempt{Outcome::Connected, 0} : attempt;
}

// Opens and claims the dongle; reports the outcome always or only when it changed.
Attempt connect(bool onlyChanges) {
    TransportState& t = transportState();
    Attempt attempt = findAndOpen();
    if (attempt.outcome == Outcome::Connected) {
        const int claim = libusb_claim_interface(t.devh, kInterface);
        t.claimed = claim >= 0;
        if (claim == LIBUSB_ERROR_NO_DEVICE) {
            // Unplugged between the list and the claim (a reconnect can come that
            // soon after the transfer that failed): as if not found.
            dropHandle();
            attempt = {Outcome::NotFound, 0};
        } else if (claim < 0) {
            attempt = {Outcome::ClaimFailed, claim};
        }
    }
    if (!onlyChanges || !(attempt == t.lastReported)) report(attempt, t.absenceExplained);
    t.lastReported = attempt;
    store(t.linkError, linkErrorOf(attempt));
    std::atomic_ref(t.connected).store(attempt.outcome == Outcome::Connected);
    return attempt;
}

}  // namespace

void keepConnected() {
    TransportState& t = transportState();
    if (!t.libusbReady || t.transfer == nullptr || std::atomic_ref(t.connected).load()) return;
    const Clock::time_point now = Clock::now();
    if (now < t.nextAttempt || abortRequested()) return;
    t.nextAttempt = now + kReconnectInterval;
    dropHandle();
    connect(true);
}

}  // namespace mirevo::usb

using namespace mirevo;
using namespace mirevo::usb;

extern "C" {

int openCommunication(void) {
    TransportState& t = transportState();
    if (t.libusbReady) closeCommunication();  // a second open starts afresh
    trace::startFromEnvironment();
    const int result = libusb_init(nullptr);
    if (result < 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "libusb_init error %d", result);
        store(t.linkError, std::int32_t{MIREVO_LINK_TRANSFER_ERROR});
        return result;
    }
    t.libusbReady = true;
    t.transfer = libusb_alloc_transfer(0);
    {
        std::lock_guard<std::mutex> lock(t.flightMutex);
        t.aborting = false;
    }
    t.nextAttempt = Clock::now() + kReconnectInterval;
    const Attempt attempt = connect(false);
    // libusb stays initialised without a dongle; closeCommunication ends it.
    return attempt.outcome == Outcome::NotFound || attempt.outcome == Outcome::OpenFailed ? LIBUSB_ERROR_NO_DEVICE
                                                                                          : 0;
}

void closeCommunication(void) {
    TransportState& t = transportState();
    trace::endEnvironmentTrace();
    dropHandle();
    t.lastReported = {};
    t.absenceExplained = false;
    if (t.transfer != nullptr) {
        libusb_free_transfer(t.transfer);
        t.transfer = nullptr;
    }
    if (t.libusbReady) libusb_exit(nullptr);
    t.libusbReady = false;
}

int32_t dongleIsConnected(void) { return std::atomic_ref(transportState().connected).load() ? 1 : 0; }

int32_t getLinkError(void) { return load(transportState().linkError); }

}  // extern "C"
