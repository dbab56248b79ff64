#include "usb-comm.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "log-lines.h"
#include "packet-trace.h"

using mirevo::logLine;

namespace {

constexpr int kVendorId = 0x1915;
constexpr int kProductId = 0x0101;
constexpr int kInterface = 0;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;
constexpr int kPacketSize = 64;
constexpr unsigned kTimeoutMs = 5000;
constexpr auto kReconnectInterval = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

// What the last attempt to open and claim the dongle ended with.
enum class Outcome { None, Connected, NotFound, OpenFailed, ClaimFailed };
struct Attempt {
    Outcome outcome = Outcome::None;
    int code = 0;  // libusb's error of the failed step
    bool operator==(const Attempt&) const = default;
};

// Written by openCommunication and closeCommunication on the application's
// thread while no communication thread runs, and by the communication thread in
// between (transfers and reconnection); thread creation and join order the two.
libusb_device_handle* devh = nullptr;  // null while no dongle is open: then no libusb device call may be made
bool claimed = false;
bool libusbReady = false;
libusb_transfer* transfer = nullptr;  // allocated once per open and reused by every transfer
Attempt lastReported;
Clock::time_point nextAttempt;

std::atomic<bool> connected{false};  // open and claimed
// The cause of the last failure (MIREVO_LINK_*), MIREVO_LINK_OK again after a success.
std::atomic<std::int32_t> linkError{MIREVO_LINK_OK};
bool absenceExplained = false;  // the hint for a missing dongle was given since the open

// Between a transfer's submission and its end, and an abort from another thread.
std::mutex flightMutex;
libusb_transfer* inFlight = nullptr;  // guarded by flightMutex
bool aborting = false;                // guarded by flightMutex

bool abortRequested() {
    std::lock_guard lock(flightMutex);
    return aborting;
}

void LIBUSB_CALL onTransferDone(libusb_transfer* done) { *static_cast<int*>(done->user_data) = 1; }

void dropHandle() {
    connected.store(false);
    if (devh == nullptr) return;
    if (claimed) libusb_release_interface(devh, kInterface);
    libusb_close(devh);
    devh = nullptr;
    claimed = false;
}

// The first device with the dongle's ids that opens, found in libusb's list so
// that the reason for a failed open is known.
Attempt findAndOpen() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    Attempt attempt{Outcome::NotFound, 0};
    for (ssize_t i = 0; i < count && devh == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != kVendorId || descriptor.idProduct != kProductId) continue;
        const int result = libusb_open(list[i], &devh);
        if (result != 0) {
            devh = nullptr;
            if (attempt.outcome == Outcome::NotFound) attempt = {Outcome::OpenFailed, result};
        }
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    return devh != nullptr ? Attempt{Outcome::Connected, 0} : attempt;
}

// The line after "Could not find/open device" that names why a present dongle did not open.
void explainOpenFailure(int code) {
#if defined(_WIN32)
    if (code == LIBUSB_ERROR_NOT_SUPPORTED) {
        logLine(MIREVO_LOG_INFO, stderr,
                "The dongle is present but has no WinUSB driver: install WinUSB for it "
                "(for example with Zadig), then plug it in again");
        return;
    }
#else
    if (code == LIBUSB_ERROR_ACCESS) {
        logLine(MIREVO_LOG_INFO, stderr,
                "The dongle is present but this user may not open it: install the udev rule "
                "70-mirevo-dongle.rules in /etc/udev/rules.d (or lib/udev/rules.d), run "
                "'sudo udevadm control --reload-rules && sudo udevadm trigger', "
                "then plug the dongle in again");
        return;
    }
#endif
    if (code == LIBUSB_ERROR_BUSY || code == LIBUSB_ERROR_ACCESS) {
        logLine(MIREVO_LOG_INFO, stderr, "The dongle is present but busy: another program holds it; close that program");
        return;
    }
    logLine(MIREVO_LOG_INFO, stderr, "The dongle is present but could not be opened (libusb error %d)", code);
}

void report(const Attempt& attempt) {
    switch (attempt.outcome) {
        case Outcome::NotFound:
            logLine(MIREVO_LOG_WARNING, stderr, "Could not find/open device");
            if (!absenceExplained)
#if defined(_WIN32)
                // The simulator exists on Linux only.
                logLine(MIREVO_LOG_INFO, stderr,
                        "No dongle is plugged in: plug it in, with the WinUSB driver bound to it "
                        "(for example with Zadig)");
#else
                logLine(MIREVO_LOG_INFO, stderr,
                        "No dongle is plugged in: plug it in, or run this program under the simulator "
                        "(mirevo-sim -- PROGRAM) to drive simulated robots");
#endif
            absenceExplained = true;
            break;
        case Outcome::OpenFailed:
            logLine(MIREVO_LOG_WARNING, stderr, "Could not find/open device");
            explainOpenFailure(attempt.code);
            break;
        case Outcome::ClaimFailed:
            logLine(MIREVO_LOG_ERROR, stderr, "usb_claim_interface error %d", attempt.code);
            if (attempt.code == LIBUSB_ERROR_BUSY)
                logLine(MIREVO_LOG_INFO, stderr,
                        "The dongle is busy: another program holds its interface 0; close that program");
            break;
        case Outcome::None:
        case Outcome::Connected:
            break;
    }
}

std::int32_t linkErrorOf(const Attempt& attempt) {
    switch (attempt.outcome) {
        case Outcome::None:
        case Outcome::Connected: return MIREVO_LINK_OK;
        case Outcome::NotFound: return MIREVO_LINK_NO_DONGLE;
        case Outcome::OpenFailed:
        case Outcome::ClaimFailed: break;
    }
    if (attempt.code == LIBUSB_ERROR_BUSY) return MIREVO_LINK_BUSY;
#if defined(_WIN32)
    if (attempt.code == LIBUSB_ERROR_NOT_SUPPORTED) return MIREVO_LINK_NO_PERMISSION;  // no WinUSB driver
#endif
    if (attempt.code == LIBUSB_ERROR_ACCESS) return MIREVO_LINK_NO_PERMISSION;
    return MIREVO_LINK_TRANSFER_ERROR;
}

// Opens and claims the dongle; reports the outcome always or only when it changed.
Attempt connect(bool onlyChanges) {
    Attempt attempt = findAndOpen();
    if (attempt.outcome == Outcome::Connected) {
        const int claim = libusb_claim_interface(devh, kInterface);
        claimed = claim >= 0;
        if (claim == LIBUSB_ERROR_NO_DEVICE) {
            // Unplugged between the list and the claim (a reconnect can come that
            // soon after the transfer that failed): as if not found.
            dropHandle();
            attempt = {Outcome::NotFound, 0};
        } else if (claim < 0) {
            attempt = {Outcome::ClaimFailed, claim};
        }
    }
    if (!onlyChanges || !(attempt == lastReported)) report(attempt);
    lastReported = attempt;
    linkError.store(linkErrorOf(attempt), std::memory_order_relaxed);
    connected.store(attempt.outcome == Outcome::Connected);
    return attempt;
}

// libusb's synchronous results for each way a transfer can end.
int resultOf(libusb_transfer_status status, bool aborted) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return 0;
        case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
        case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_CANCELLED: return aborted ? LIBUSB_ERROR_INTERRUPTED : LIBUSB_ERROR_IO;
        case LIBUSB_TRANSFER_ERROR: return LIBUSB_ERROR_IO;
    }
    return LIBUSB_ERROR_OTHER;
}

// One bulk transfer, submitted and awaited on the calling thread, so that
// abortTransfers can end it from another; on its own it behaves as
// libusb_bulk_transfer does. Sets `transferred`, and `submitted` once the
// transfer reached the device, and returns libusb's result.
int submitAndWait(unsigned char endpoint, unsigned char* packet, int size, int& transferred, bool& submitted) {
    int completed = 0;
    libusb_fill_bulk_transfer(transfer, devh, endpoint, packet, size, onTransferDone, &completed, kTimeoutMs);
    {
        std::lock_guard lock(flightMutex);
        if (aborting) return LIBUSB_ERROR_INTERRUPTED;
        const int result = libusb_submit_transfer(transfer);
        if (result < 0) return result;
        inFlight = transfer;
        submitted = true;
    }
    bool cancelled = false;
    while (completed == 0) {
        const int handled = libusb_handle_events_completed(nullptr, &completed);
        if (handled >= 0 || handled == LIBUSB_ERROR_INTERRUPTED) continue;
        // Event handling failed: cancel once, then wait a little between tries, so
        // that a thread at real-time priority never keeps a core while it fails.
        if (!cancelled) {
            libusb_cancel_transfer(transfer);
            cancelled = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool aborted = false;
    {
        std::lock_guard lock(flightMutex);
        inFlight = nullptr;
        aborted = aborting;
    }
    transferred = transfer->actual_length;
    return resultOf(transfer->status, aborted);
}

// How one transfer ended.
struct Moved {
    bool open = false;       // a dongle was open to take it
    bool submitted = false;  // it reached the device
    int result = LIBUSB_ERROR_NO_DEVICE;
    int transferred = 0;
};

Moved move(unsigned char endpoint, unsigned char* packet, int size) {
    Moved m;
    m.open = devh != nullptr && transfer != nullptr;
    if (m.open) m.result = submitAndWait(endpoint, packet, size, m.transferred, m.submitted);
    return m;
}

// The transfer with the trace's copy of it.
Moved moveTraced(unsigned char endpoint, unsigned char* packet, int size) {
    mirevo::trace::TransferRecord r;
    r.submittedUs = mirevo::trace::wallMicros();
    const Moved m = move(endpoint, packet, size);
    r.completedUs = mirevo::trace::wallMicros();
    r.requested = size;
    r.actual = m.transferred;
    r.libusbResult = m.result;
    r.endpoint = endpoint;
    r.submitted = m.submitted;
    if (devh != nullptr) {
        r.bus = libusb_get_bus_number(libusb_get_device(devh));
        r.device = libusb_get_device_address(libusb_get_device(devh));
    }
    const int copied = std::clamp((endpoint & 0x80) != 0 ? m.transferred : size, 0, static_cast<int>(r.data.size()));
    std::memcpy(r.data.data(), packet, static_cast<std::size_t>(copied));
    mirevo::trace::record(r);
    return m;
}

// One transfer of `size` bytes; complete when at least `minimum` moved.
int bulkTransfer(unsigned char endpoint, unsigned char* packet, int size, int minimum, const char* direction) {
    // With no trace running, its cost is this one test.
    const Moved m = mirevo::trace::enabled() ? moveTraced(endpoint, packet, size) : move(endpoint, packet, size);
    const int result = m.result;
    if (!m.open) return result;  // the link reports a missing dongle itself, once
    if (result < 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "bulk %s error %d", direction, result);
        linkError.store(MIREVO_LINK_TRANSFER_ERROR, std::memory_order_relaxed);
        if (result == LIBUSB_ERROR_NO_DEVICE && connected.exchange(false)) nextAttempt = Clock::now();
        return result;
    }
    if (m.transferred < minimum) {
        logLine(MIREVO_LOG_ERROR, stderr, "short %s (%d)", direction, result);  // libusb's result (0), not the count
        linkError.store(MIREVO_LINK_TRANSFER_ERROR, std::memory_order_relaxed);
        return -1;
    }
    // A handle whose claim failed may still move data: the cause stays until the claim succeeds.
    if (connected.load()) linkError.store(MIREVO_LINK_OK, std::memory_order_relaxed);
    return 0;
}

}  // namespace

namespace mirevo::usb {

void keepConnected() {
    if (!libusbReady || transfer == nullptr || connected.load()) return;
    const Clock::time_point now = Clock::now();
    if (now < nextAttempt || abortRequested()) return;
    nextAttempt = now + kReconnectInterval;
    dropHandle();
    connect(true);
}

void abortTransfers() {
    std::lock_guard lock(flightMutex);
    aborting = true;
    if (inFlight != nullptr) libusb_cancel_transfer(inFlight);
}

}  // namespace mirevo::usb

extern "C" {

int openCommunication(void) {
    if (libusbReady) closeCommunication();  // a second open starts afresh
    mirevo::trace::startFromEnvironment();
    const int result = libusb_init(nullptr);
    if (result < 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "libusb_init error %d", result);
        linkError.store(MIREVO_LINK_TRANSFER_ERROR, std::memory_order_relaxed);
        return result;
    }
    libusbReady = true;
    transfer = libusb_alloc_transfer(0);
    {
        std::lock_guard lock(flightMutex);
        aborting = false;
    }
    nextAttempt = Clock::now() + kReconnectInterval;
    const Attempt attempt = connect(false);
    // libusb stays initialised without a dongle; closeCommunication ends it.
    return attempt.outcome == Outcome::NotFound || attempt.outcome == Outcome::OpenFailed ? LIBUSB_ERROR_NO_DEVICE
                                                                                          : 0;
}

void closeCommunication(void) {
    mirevo::trace::endEnvironmentTrace();
    dropHandle();
    lastReported = {};
    absenceExplained = false;
    if (transfer != nullptr) {
        libusb_free_transfer(transfer);
        transfer = nullptr;
    }
    if (libusbReady) libusb_exit(nullptr);
    libusbReady = false;
}

int usb_send(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointOut, packet, kPacketSize, length, "write");
}

int usb_receive(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointIn, packet, length, length, "read");
}

int32_t dongleIsConnected(void) { return connected.load() ? 1 : 0; }

int32_t getLinkError(void) { return linkError.load(std::memory_order_relaxed); }

}  // extern "C"
