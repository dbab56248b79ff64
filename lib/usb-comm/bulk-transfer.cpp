// The transfer engine: one bulk transfer at a time on the communication
// thread, which another thread may end at once (abortTransfers), with the
// packet trace's copy of each.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "log/log-lines.h"
#include "concurrency/shared-access.h"
#include "trace/packet-trace.h"
#include "usb-comm/dongle-identity.h"
#include "usb-comm/transport-state.h"
#include "usb-comm/usb-comm.h"

namespace mirevo::usb {
namespace {

constexpr int kTransferSize = 64;  // every write, whatever its length
constexpr unsigned kTimeoutMs = 5000;

void LIBUSB_CALL onTransferDone(libusb_transfer* done) { *static_cast<int*>(done->user_data) = 1; }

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
    TransportState& t = transportState();
    int completed = 0;
    libusb_fill_bulk_transfer(t.transfer, t.devh, endpoint, packet, size, onTransferDone, &completed, kTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(t.flightMutex);
        if (t.aborting) return LIBUSB_ERROR_INTERRUPTED;
        const int result = libusb_submit_transfer(t.transfer);
        if (result < 0) return result;
        t.inFlight = t.transfer;
        submitted = true;
    }
    bool cancelled = false;
    while (completed == 0) {
        const int handled = libusb_handle_events_completed(nullptr, &completed);
        if (handled >= 0 || handled == LIBUSB_ERROR_INTERRUPTED) continue;
        // Event handling failed: cancel once, then wait a little between tries, so
        // that a thread at real-time priority never keeps a core while it fails.
        if (!cancelled) {
            libusb_cancel_transfer(t.transfer);
            cancelled = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool aborted = false;
    {
        std::lock_guard<std::mutex> lock(t.flightMutex);
        t.inFlight = nullptr;
        aborted = t.aborting;
    }
    transferred = t.transfer->actual_length;
    return resultOf(t.transfer->status, aborted);
}

// How one transfer ended.
struct Moved {
    bool open = false;       // a dongle was open to take it
    bool submitted = false;  // it reached the device
    int result = LIBUSB_ERROR_NO_DEVICE;
    int transferred = 0;
};

Moved move(unsigned char endpoint, unsigned char* packet, int size) {
    const TransportState& t = transportState();
    Moved m;
    m.open = t.devh != nullptr && t.transfer != nullptr;
    if (m.open) m.result = submitAndWait(endpoint, packet, size, m.transferred, m.submitted);
    return m;
}

// The transfer with the trace's copy of it.
Moved moveTraced(unsigned char endpoint, unsigned char* packet, int size) {
    const TransportState& t = transportState();
    trace::TransferRecord r;
    r.submittedUs = trace::wallMicros();
    const Moved m = move(endpoint, packet, size);
    r.completedUs = trace::wallMicros();
    r.requested = size;
    r.actual = m.transferred;
    r.libusbResult = m.result;
    r.endpoint = endpoint;
    r.submitted = m.submitted;
    if (t.devh != nullptr) {
        r.bus = libusb_get_bus_number(libusb_get_device(t.devh));
        r.device = libusb_get_device_address(libusb_get_device(t.devh));
    }
    const int copied = std::clamp((endpoint & 0x80) != 0 ? m.transferred : size, 0, static_cast<int>(r.data.size()));
    std::memcpy(r.data.data(), packet, static_cast<std::size_t>(copied));
    trace::record(r);
    return m;
}

// One transfer of `size` bytes; complete when at least `minimum` moved.
int bulkTransfer(unsigned char endpoint, unsigned char* packet, int size, int minimum, const char* direction) {
    TransportState& t = transportState();
    // With no trace running, its cost is this one test.
    const Moved m = trace::enabled() ? moveTraced(endpoint, packet, size) : move(endpoint, packet, size);
    const int result = m.result;
    if (!m.open) return result;  // the link reports a missing dongle itself, once
    if (result < 0) {
        logLine(MIREVO_LOG_ERROR, stderr, "bulk %s error %d", direction, result);
        store(t.linkError, std::int32_t{MIREVO_LINK_TRANSFER_ERROR});
        // Lost: keepConnected looks for the dongle again at once.
        if (result == LIBUSB_ERROR_NO_DEVICE && std::atomic_ref(t.connected).exchange(false))
            t.nextAttempt = TransportState::Clock::now();
        return result;
    }
    if (m.transferred < minimum) {
        logLine(MIREVO_LOG_ERROR, stderr, "short %s (%d)", direction, result);  // libusb's result (0), not the count
        store(t.linkError, std::int32_t{MIREVO_LINK_TRANSFER_ERROR});
        return -1;
    }
    // A handle whose claim failed may still move data: the cause stays until the claim succeeds.
    if (std::atomic_ref(t.connected).load()) store(t.linkError, std::int32_t{MIREVO_LINK_OK});
    return 0;
}

}  // namespace

void abortTransfers() {
    TransportState& t = transportState();
    std::lock_guard<std::mutex> lock(t.flightMutex);
    t.aborting = true;
    if (t.inFlight != nullptr) libusb_cancel_transfer(t.inFlight);
}

}  // namespace mirevo::usb

using namespace mirevo::usb;

extern "C" {

int usb_send(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointOut, packet, kTransferSize, length, "write");
}

int usb_receive(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointIn, packet, length, length, "read");
}

}  // extern "C"
