// The fast link: with the launcher's --fast-link, the program's libusb calls
// for the dongle are answered here, through the mailbox the launcher names in
// the program's environment, instead of by libusb and the emulated USB device. The dongle is one bulk pipe each
// way: a command packet out, its reply in. Without the fast link every call
// goes to the real libusb.
#include <fcntl.h>
#include <libusb.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "radio/dongle-descriptor.h"
#include "clock/shim/exchange-following.h"
#include "clock/shim/shim-core.h"
#include "fast-link/mailbox.h"

using namespace sim::clock::shim;

namespace {


// libusb's objects are opaque: any distinct addresses will do.
struct Context {} fastContext;
struct Device {} fastDevice;
struct Handle {} fastHandle;
auto* asContext() { return reinterpret_cast<libusb_context*>(&fastContext); }
auto* asDevice() { return reinterpret_cast<libusb_device*>(&fastDevice); }
auto* asHandle() { return reinterpret_cast<libusb_device_handle*>(&fastHandle); }

using sim::fastlink::Mailbox;

Mailbox* mailbox = nullptr;  // null without the fast link

// Mapped as the program starts (a child it forks shares it), before any thread of its own.
__attribute__((constructor)) void attachMailbox() {
    const char* path = std::getenv(sim::fastlink::kMailboxVariable);
    if (path == nullptr || *path == '\0') return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* mapped = mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped != MAP_FAILED) mailbox = static_cast<Mailbox*>(mapped);
}

bool fast() {
    return clockPage() != nullptr && mailbox != nullptr && mailbox->enabled.load(std::memory_order_relaxed) != 0;
}

// The real libusb's function, looked up once: after this library, or in a
// libusb loaded privately (a library opened with dlopen, as Python's ctypes
// does, brings its libusb into its own scope only).
template <typename F>
F realLibusb(const char* name) {
    if (F f = next<F>(name)) return f;
    void* libusb = dlopen("libusb-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    return libusb != nullptr ? reinterpret_cast<F>(dlsym(libusb, name)) : nullptr;
}
#define REAL(name, ...) ([] { static const auto f = realLibusb<__VA_ARGS__>(#name); return f; }())

// Transfers submitted and not yet handed back to their callbacks.
// Never destroyed: a program may end (return from main) while its library's
// communication thread still submits and reaps transfers here.
std::mutex& transfersMutex = *new std::mutex;
std::vector<libusb_transfer*>& done = *new std::vector<libusb_transfer*>;       // guarded by transfersMutex
std::vector<libusb_transfer*>& waitingIn = *new std::vector<libusb_transfer*>;  // guarded by transfersMutex
std::uint32_t lastRequest = 0;            // guarded by transfersMutex

// Sends a command packet; the reply follows in the mailbox.
void sendCommand(const unsigned char* data, int length) {
    Mailbox& box = *mailbox;
    std::memset(box.command, 0, sizeof box.command);
    std::memcpy(box.command, data, static_cast<std::size_t>(std::min<int>(length, sizeof box.command)));
    lastRequest = box.request.fetch_add(1) + 1;
    futexWake(&box.request);
}

// Before the thread sleeps for a reply, it watches the mailbox for a moment:
// the launcher answers within microseconds, and a reply caught so costs no
// sleep and no switch between the two processes, which on a virtual machine
// cost more than the exchange itself. Only with more than one processor, and
// only while watching pays: a watch that times out (the launcher's thread
// could not run beside this one) turns watching off for the next 64 replies.
// A thread that keeps to the launcher's thread's processor never watches.
constexpr std::int64_t kWatchNs = 100'000;  // wall ns
constexpr int kRestAfterMiss = 64;
int resting = 0;  // replies still to be awaited without watching (under transfersMutex)

bool severalProcessors() {
    static const bool several = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
    }();
    return several;
}

void watchForReply(const Mailbox& box) {
    if (resting > 0) {
        --resting;
        return;
    }
    if (!severalProcessors() || onExchangeCpu()) return;
    const std::int64_t until = wallNow() + kWatchNs;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (box.answered.load() == lastRequest) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
        if (wallNow() >= until) break;
    }
    if (box.answered.load() != lastRequest) resting = kRestAfterMiss;
}

// Waits for the reply to the last command packet; the clock stands still meanwhile.
void awaitReply(unsigned char* data, int length, int& transferred) {
    Mailbox& box = *mailbox;
    beginUsb();
    watchForReply(box);
    for (std::uint32_t seen = box.answered.load(); seen != lastRequest; seen = box.answered.load()) {
        futexWait(&box.answered, seen);
    }
    endUsb();
    transferred = std::min<int>(length, sizeof box.reply);
    std::memcpy(data, box.reply, static_cast<std::size_t>(transferred));
}

// Completes every transfer that can complete now; an IN transfer waits for its reply.
void completeTransfers() {
    std::vector<libusb_transfer*> finished;
    {
        std::lock_guard lock(transfersMutex);
        for (libusb_transfer* t : waitingIn) {
            awaitReply(t->buffer, t->length, t->actual_length);
            t->status = LIBUSB_TRANSFER_COMPLETED;
            done.push_back(t);
        }
        waitingIn.clear();
        finished.swap(done);
    }
    for (libusb_transfer* t : finished) {
        if (t->callback != nullptr) t->callback(t);
    }
}

}  // namespace

extern "C" {

int libusb_init(libusb_context** context) {
    if (!fast()) return REAL(libusb_init, int (*)(libusb_context**))(context);
    if (context != nullptr) *context = asContext();
    return 0;
}

void libusb_exit(libusb_context* context) {
    if (!fast()) REAL(libusb_exit, void (*)(libusb_context*))(context);
}

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    if (!fast()) return REAL(libusb_get_device_list, ssize_t (*)(libusb_context*, libusb_device***))(context, list);
    auto** devices = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
    if (devices == nullptr) return LIBUSB_ERROR_NO_MEM;
    devices[0] = asDevice();
    *list = devices;
    return 1;
}

void libusb_free_device_list(libusb_device** list, int unref) {
    if (!fast()) return REAL(libusb_free_device_list, void (*)(libusb_device**, int))(list, unref);
    std::free(list);
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    if (!fast()) {
        return REAL(libusb_get_device_descriptor, int (*)(libusb_device*, libusb_device_descriptor*))(device,
                                                                                                        descriptor);
    }
    *descriptor = sim::dongleDeviceDescriptor();
    return 0;
}

// Where the dongle sits, for a program that names it (the library's packet
// trace frames each transfer with its bus and address): where the emulated
// device's node is, /dev/bus/usb/001/001.
libusb_device* libusb_get_device(libusb_device_handle* handle) {
    if (!fast()) return REAL(libusb_get_device, libusb_device* (*)(libusb_device_handle*))(handle);
    return asDevice();
}

std::uint8_t libusb_get_bus_number(libusb_device* device) {
    if (!fast()) return REAL(libusb_get_bus_number, std::uint8_t (*)(libusb_device*))(device);
    return 1;
}

std::uint8_t libusb_get_device_address(libusb_device* device) {
    if (!fast()) return REAL(libusb_get_device_address, std::uint8_t (*)(libusb_device*))(device);
    return 1;
}

int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    if (!fast()) return REAL(libusb_open, int (*)(libusb_device*, libusb_device_handle**))(device, handle);
    *handle = asHandle();
    return 0;
}

libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* context, std::uint16_t vendor,
                                                      std::uint16_t product) {
    if (!fast()) {
        return REAL(libusb_open_device_with_vid_pid, libusb_device_handle* (*)(libusb_context*, std::uint16_t, std::uint16_t))(context, vendor, product);
    }
    return vendor == sim::kDongleVendor && product == sim::kDongleProduct ? asHandle() : nullptr;
}

void libusb_close(libusb_device_handle* handle) {
    if (!fast()) REAL(libusb_close, void (*)(libusb_device_handle*))(handle);
}

int libusb_claim_interface(libusb_device_handle* handle, int interface) {
    if (!fast()) return REAL(libusb_claim_interface, int (*)(libusb_device_handle*, int))(handle, interface);
    return interface == sim::kDongleInterface ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_release_interface(libusb_device_handle* handle, int interface) {
    if (!fast()) return REAL(libusb_release_interface, int (*)(libusb_device_handle*, int))(handle, interface);
    return interface == sim::kDongleInterface ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

libusb_transfer* libusb_alloc_transfer(int isoPackets) {
    if (!fast()) return REAL(libusb_alloc_transfer, libusb_transfer* (*)(int))(isoPackets);
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

void libusb_free_transfer(libusb_transfer* transfer) {
    if (!fast()) return REAL(libusb_free_transfer, void (*)(libusb_transfer*))(transfer);
    std::free(transfer);
}

int libusb_submit_transfer(libusb_transfer* t) {
    if (!fast()) return REAL(libusb_submit_transfer, int (*)(libusb_transfer*))(t);
    if (t->type != LIBUSB_TRANSFER_TYPE_BULK || !sim::dongleEndpoint(t->endpoint)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::lock_guard lock(transfersMutex);
    if (t->endpoint == sim::kCommandEndpoint) {
        sendCommand(t->buffer, t->length);
        t->actual_length = t->length;
        t->status = LIBUSB_TRANSFER_COMPLETED;
        done.push_back(t);
    } else {
        waitingIn.push_back(t);
    }
    return 0;
}

int libusb_cancel_transfer(libusb_transfer* t) {
    if (!fast()) return REAL(libusb_cancel_transfer, int (*)(libusb_transfer*))(t);
    return LIBUSB_ERROR_NOT_FOUND;  // a transfer here completes as soon as it is handled
}

int libusb_handle_events_completed(libusb_context* context, int* completed) {
    if (!fast()) return REAL(libusb_handle_events_completed, int (*)(libusb_context*, int*))(context, completed);
    completeTransfers();
    return 0;
}

int libusb_handle_events(libusb_context* context) {
    if (!fast()) return REAL(libusb_handle_events, int (*)(libusb_context*))(context);
    completeTransfers();
    return 0;
}

int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int timeout) {
    if (!fast()) {
        return REAL(libusb_bulk_transfer, int (*)(libusb_device_handle*, unsigned char, unsigned char*, int, int*, unsigned int))(handle, endpoint, data, length, transferred, timeout);
    }
    int moved = 0;
    {
        std::lock_guard lock(transfersMutex);
        if (endpoint == sim::kCommandEndpoint) {
            sendCommand(data, length);
            moved = length;
        } else if (endpoint == sim::kReplyEndpoint) {
            awaitReply(data, length, moved);
        } else {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
    }
    if (transferred != nullptr) *transferred = moved;
    return 0;
}

}  // extern "C"
