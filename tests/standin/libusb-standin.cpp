// The libusb functions that libpc-side-mirevo-library.dll imports, answered by
// the scripted dongle: opening (by ids or from the device list), claiming,
// synchronous bulk transfers and asynchronous ones with event handling. Each
// behaves as libusb documents it for a device that is one bulk pipe each way.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <vector>
#include <mutex>

#include "radio/dongle-descriptor.h"
#include "scripted-dongle.h"

using standin::dongle;

namespace {

constexpr auto kEventWait = std::chrono::seconds(60);  // how long libusb_handle_events waits at most

using Clock = std::chrono::steady_clock;

// libusb's contexts and devices are opaque: any distinct addresses will do.
struct Context {} defaultContext;
struct Device {} dongleDevice;
libusb_device* asDevice(Device* d) { return reinterpret_cast<libusb_device*>(d); }

// A handle stays bound to the plug-in it was opened on: after an unplug it is
// dead for good, as with a real device.
struct Handle {
    // The dongle's plugIns() count at opening. A handle opened at 1 is dead once the count is 2,
    // even though plugged() is true again.
    int plugIn;
};
Handle* asHandle(libusb_device_handle* h) { return reinterpret_cast<Handle*>(h); }
bool alive(libusb_device_handle* h) { return h != nullptr && dongle().plugged() && asHandle(h)->plugIn == dongle().plugIns(); }

libusb_device_handle* openHandle() {
    // Paired with closed() in libusb_close; the two calls keep the open-handle count right.
    dongle().opened();
    return reinterpret_cast<libusb_device_handle*>(new Handle{dongle().plugIns()});
}

// One transfer on the pipe: OUT moves the whole buffer (the dongle reads its
// first 64 bytes), IN takes the pending reply. Returns a transfer status, or
// nothing while an IN transfer still waits for its reply.
std::optional<libusb_transfer_status> move(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                           int length, int& transferred, bool wait, std::chrono::milliseconds timeout) {
    transferred = 0;
    if (!alive(handle)) return LIBUSB_TRANSFER_NO_DEVICE;
    if (endpoint == sim::kCommandEndpoint) {
        sim::Packet packet{};
        std::memcpy(packet.data(), data, std::min<std::size_t>(static_cast<std::size_t>(length), packet.size()));
        if (!dongle().write(packet)) return LIBUSB_TRANSFER_NO_DEVICE;
        transferred = length;
        return LIBUSB_TRANSFER_COMPLETED;
    }
    const auto reply = dongle().read(wait ? timeout : std::chrono::milliseconds(0));
    if (!reply) {
        if (!alive(handle)) return LIBUSB_TRANSFER_NO_DEVICE;
        if (wait) return LIBUSB_TRANSFER_TIMED_OUT;
        return std::nullopt;
    }
    transferred = std::min<int>(length, static_cast<int>(reply->size()));
    std::memcpy(data, reply->data(), static_cast<std::size_t>(transferred));
    return transferred < static_cast<int>(reply->size()) ? LIBUSB_TRANSFER_OVERFLOW : LIBUSB_TRANSFER_COMPLETED;
}

std::chrono::milliseconds timeoutOf(unsigned int ms) {
    // In libusb a time-out of 0 means no limit; here a day stands for it. Asynchronous transfers
    // test for 0 themselves.
    return ms == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24))
                   : std::chrono::milliseconds(ms);
}

// Asynchronous transfers between submission and their callback.
struct Pending {
    // Owned by the caller, who must keep it allocated until its callback runs.
    libusb_transfer* transfer;
    // Meaningless when the transfer's timeout is 0: it then equals the submit time, and
    // finishReady ignores it.
    Clock::time_point deadline;
    bool cancelled = false;
};
std::mutex pendingMutex;
std::condition_variable pendingChanged;
std::list<Pending> pending;  // guarded by pendingMutex

// Finishes what can be finished now; true if any callback ran.
bool finishReady() {
    // Callbacks are collected here and run after the lock is released, because they may submit or
    // cancel transfers, which locks the same non-recursive mutex.
    std::vector<libusb_transfer*> done;
    {
        std::lock_guard lock(pendingMutex);
        for (auto it = pending.begin(); it != pending.end();) {
            libusb_transfer* t = it->transfer;
            std::optional<libusb_transfer_status> status;
            int transferred = 0;
            // A cancel wins over a reply that is already there: move() is not called, so the reply
            // is not taken.
            if (it->cancelled) {
                status = LIBUSB_TRANSFER_CANCELLED;
            } else {
                status = move(t->dev_handle, t->endpoint, t->buffer, t->length, transferred, false, {});
                // The deadline counts only if move() found nothing, so a reply that is ready
                // completes even a transfer past its time.
                if (!status && t->timeout != 0 && Clock::now() >= it->deadline) status = LIBUSB_TRANSFER_TIMED_OUT;
            }
            if (!status) {
                ++it;
                continue;
            }
            t->status = *status;
            t->actual_length = transferred;
            done.push_back(t);
            // Removed before its callback runs, so the callback can submit the same transfer again
            // without getting LIBUSB_ERROR_BUSY.
            it = pending.erase(it);
        }
    }
    for (libusb_transfer* t : done) {
        // The callback may free the transfer, so t must not be used after this call.
        if (t->callback != nullptr) t->callback(t);  // on the caller's thread, as libusb does
    }
    return !done.empty();
}

int handleEvents(std::chrono::milliseconds limit, int* completed) {
    const auto end = Clock::now() + limit;
    for (;;) {
        // Finished transfers, a set flag and an expired limit all return success; callers learn
        // which it was from their own flag or status.
        if (finishReady()) return LIBUSB_SUCCESS;
        if (completed != nullptr && *completed != 0) return LIBUSB_SUCCESS;
        std::unique_lock lock(pendingMutex);
        const auto now = Clock::now();
        // Tested after a full pass, so a limit of 0 still finishes whatever is ready.
        if (now >= end) return LIBUSB_SUCCESS;
        // A reply, a cancel or a deadline ends the wait; replies are polled for.
        auto wake = std::min(end, now + std::chrono::milliseconds(1));
        // The 1 ms cap also bounds the delay when a submit or cancel signals between finishReady
        // and this wait, where no one is listening yet.
        pendingChanged.wait_until(lock, wake);
    }
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
    if (context != nullptr) *context = reinterpret_cast<libusb_context*>(&defaultContext);
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, std::uint16_t vendor,
                                                                  std::uint16_t product) {
    if (vendor != sim::kDongleVendor || product != sim::kDongleProduct || !dongle().plugged()) return nullptr;
    return openHandle();
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    // Room for one device and the terminator; calloc's zeros make the list of an unplugged dongle
    // a lone null.
    auto* devices = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
    if (devices == nullptr) return LIBUSB_ERROR_NO_MEM;
    // Read once, so that the entry and the returned count agree if the plug state changes
    // meanwhile.
    const bool present = dongle().plugged();
    if (present) devices[0] = asDevice(&dongleDevice);
    *list = devices;
    return present ? 1 : 0;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) { std::free(list); }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    if (device != asDevice(&dongleDevice)) return LIBUSB_ERROR_NOT_FOUND;
    *descriptor = sim::dongleDeviceDescriptor();
    return LIBUSB_SUCCESS;
}

// The packet trace names the dongle's place on the bus: one device on bus 1.
libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle*) { return asDevice(&dongleDevice); }
std::uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 1; }
std::uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device*) { return 1; }

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
    // The device may come from a list made before an unplug, so the plug state is checked again.
    if (device != asDevice(&dongleDevice) || !dongle().plugged()) return LIBUSB_ERROR_NO_DEVICE;
    *handle = openHandle();
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (handle == nullptr) return;
    // Done for a dead handle too: an unplug frees nothing, so the caller still has to close.
    delete asHandle(handle);
    dongle().closed();
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
    if (handle == nullptr || interface != sim::kDongleInterface) return LIBUSB_ERROR_NOT_FOUND;
    if (!alive(handle)) return LIBUSB_ERROR_NO_DEVICE;
    dongle().claimed();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface) {
    if (handle == nullptr || interface != sim::kDongleInterface) return LIBUSB_ERROR_NOT_FOUND;
    return alive(handle) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeoutMs) {
    int moved = 0;
    if (transferred != nullptr) *transferred = 0;
    if (handle == nullptr || length < 0 || (data == nullptr && length > 0)) return LIBUSB_ERROR_INVALID_PARAM;
    if (!sim::dongleEndpoint(endpoint)) return LIBUSB_ERROR_NOT_FOUND;
    const auto status = move(handle, endpoint, data, length, moved, true, timeoutOf(timeoutMs));
    if (transferred != nullptr) *transferred = moved;
    switch (*status) {
        case LIBUSB_TRANSFER_COMPLETED: return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
        case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
        default: return LIBUSB_ERROR_IO;
    }
}

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets) {
    if (isoPackets < 0) return nullptr;
    const std::size_t size = sizeof(libusb_transfer) + sizeof(libusb_iso_packet_descriptor) * static_cast<std::size_t>(isoPackets);
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* transfer) {
    if (transfer == nullptr) return;
    // With this flag the buffer must come from malloc or its kin, since it is released with
    // free().
    if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(transfer->buffer);
    std::free(transfer);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* transfer) {
    if (transfer == nullptr || transfer->dev_handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_NOT_SUPPORTED;
    if (!sim::dongleEndpoint(transfer->endpoint)) return LIBUSB_ERROR_NOT_FOUND;
    if (!alive(transfer->dev_handle)) return LIBUSB_ERROR_NO_DEVICE;
    std::lock_guard lock(pendingMutex);
    for (const Pending& p : pending) {
        if (p.transfer == transfer) return LIBUSB_ERROR_BUSY;
    }
    pending.push_back({transfer, Clock::now() + std::chrono::milliseconds(transfer->timeout)});
    pendingChanged.notify_all();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer* transfer) {
    std::lock_guard lock(pendingMutex);
    for (Pending& p : pending) {
        // A second cancel before events are handled finds the mark already set and returns
        // LIBUSB_ERROR_NOT_FOUND.
        if (p.transfer == transfer && !p.cancelled) {
            p.cancelled = true;
            pendingChanged.notify_all();
            return LIBUSB_SUCCESS;
        }
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context*, int* completed) {
    return handleEvents(std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait), completed);
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, timeval* tv, int* completed) {
    // Fractions of a millisecond are dropped: 1 s and 2500 us give 1002 ms, and 999 us gives 0, a
    // single pass without waiting.
    const auto limit = tv == nullptr ? std::chrono::milliseconds(0)
                                     : std::chrono::milliseconds(static_cast<long long>(tv->tv_sec) * 1000 + tv->tv_usec / 1000);
    return handleEvents(limit, completed);
}

}  // extern "C"
