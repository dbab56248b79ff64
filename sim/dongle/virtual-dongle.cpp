#include "dongle/virtual-dongle.h"

#include "dongle/device-node.h"
#include "dongle/open-refusal.h"
#include "dongle/umockdev-log.h"
#include "radio/dongle-identity.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

class Lock {
  public:
    explicit Lock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Lock() { pthread_mutex_unlock(&m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    pthread_mutex_t& m_;
};

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<VirtualDongle*>(self)->handleIoctl(client) ? TRUE : FALSE;
}

void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<VirtualDongle*>(self)->clientConnected(client);
}

void onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<VirtualDongle*>(self)->clientVanished(client);
}

// A program that dies in the middle of an ioctl leaves a request that can be
// neither read nor answered; umockdev asserts on an answer to a dropped client.
void completeIfConnected(UMockdevIoctlClient* client, glong result, gint error) {
    if (umockdev_ioctl_client_get_connected(client)) umockdev_ioctl_client_complete(client, result, error);
}

usbdevfs_urb* urbOf(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace

std::uint64_t monotonicMicros() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

VirtualDongle::VirtualDongle(std::shared_ptr<Responder> responder, std::size_t keptPackets)
    : model_(std::move(responder)), packets_(keptPackets) {
    testbed_ = umockdev_testbed_new();  // points this process's preload at the new testbed
    if (!umockdev_in_mock_environment()) {
        g_object_unref(testbed_);
        throw std::runtime_error("the virtual dongle needs the umockdev preload (run under umockdev-wrapper)");
    }
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(onClientConnected), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(onClientVanished), this);
    quietenClosedProgramsOnce();
    plug();
}

VirtualDongle::~VirtualDongle() {
    // umockdev's worker thread calls no more: a program's libusb may still poll
    // the device while it goes (a test's own link, at the test's exit).
    g_signal_handlers_disconnect_by_data(handler_, this);
    {
        Lock lock(mutex_);
        closed_ = true;  // a call already under way leaves everything as it is
        queue_.clear();
        claim_.drop();
    }
    g_object_unref(handler_);
    g_object_unref(testbed_);  // removes the testbed folder
}

std::string VirtualDongle::rootDir() const { return root_; }

void VirtualDongle::plug() {
    GError* error = nullptr;
    // The handler first: a program that looks for the dongle again (a link
    // after an unplug) may open it as soon as it is there, and umockdev ends a
    // program that finds no handler behind a device node.
    if (!umockdev_testbed_attach_ioctl(testbed_, kDeviceNode, handler_, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach the usbfs handler: " + message);
    }
    if (!umockdev_testbed_add_from_string(testbed_, deviceDescription().c_str(), &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot add the virtual dongle: " + message);
    }
    Lock lock(mutex_);
    plugged_ = true;
    ++plugging_;
    queue_.makeNodeWaitable(plugging_, root_ + kDeviceNode);
}

unsigned VirtualDongle::pluggingOf(UMockdevIoctlClient* client) {
    const auto it = clients_.find(client);
    if (it != clients_.end()) return it->second;
    const unsigned plugging = plugged_ ? plugging_ : 0;
    clients_[client] = plugging;
    return plugging;
}

void VirtualDongle::clientConnected(UMockdevIoctlClient* client) {
    Lock lock(mutex_);
    if (closed_) return;
    clients_[client] = plugged_ ? plugging_ : 0;
}

// A program that went away takes its transfers with it, so that a read it left
// waiting never takes the reply meant for the next program.
void VirtualDongle::clientVanished(UMockdevIoctlClient* client) {
    Lock lock(mutex_);
    if (closed_) return;
    clients_.erase(client);
    claim_.closed(client);  // the kernel releases what a closed file held
    queue_.forget(client);
    updateReadiness();
}

void VirtualDongle::unplug() {
    {
        Lock lock(mutex_);
        if (!plugged_) return;
        plugged_ = false;
        claim_.drop();  // the handles of this plugging are dead
        // Transfers in flight end as they do on a real disconnect.
        while (const auto u = queue_.takeWaiting()) queue_.finish(*u, -ENODEV, 0);
        replies_.clear();
        updateReadiness();  // wake a waiting libusb so that it reaps them
    }
    umockdev_testbed_uevent(testbed_, kDeviceSysPath, "remove");
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(testbed_, kDeviceNode, &error);
    g_clear_error(&error);
    umockdev_testbed_remove_device(testbed_, kDeviceSysPath);
}

void VirtualDongle::replug() {
    {
        Lock lock(mutex_);
        if (plugged_) return;
    }
    plug();
    umockdev_testbed_uevent(testbed_, kDeviceSysPath, "add");
}

void VirtualDongle::setFault(Fault fault, int shortLength) {
    Lock lock(mutex_);
    fault_ = fault;
    shortLength_ = shortLength;
    refuseNodeOpen(fault == Fault::OpenRefused);
}

std::vector<RecordedPacket> VirtualDongle::commandPackets() const {
    Lock lock(mutex_);
    return packets_.latest();
}

std::size_t VirtualDongle::commandCount() const {
    Lock lock(mutex_);
    return packets_.count();
}

int VirtualDongle::claimCount() const {
    Lock lock(mutex_);
    return claim_.count();
}

int VirtualDongle::claimAttempts() const {
    Lock lock(mutex_);
    return claimAttempts_;
}

std::uint64_t VirtualDongle::ioctlCount() const {
    Lock lock(mutex_);
    return ioctls_;
}

bool VirtualDongle::readWaiting() const {
    Lock lock(mutex_);
    return queue_.anyWaiting();
}

void VirtualDongle::reset() {
    Lock lock(mutex_);
    fault_ = Fault::None;
    shortLength_ = 0;
    refuseNodeOpen(false);
    packets_.clear();
    replies_.clear();
}

void VirtualDongle::observe(UrbObserver* observer) {
    Lock lock(mutex_);
    queue_.observe(observer);
}

void VirtualDongle::dropTransfers() {
    Lock lock(mutex_);
    queue_.forgetAll();
    replies_.clear();
    updateReadiness();
}

bool VirtualDongle::handleIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Lock lock(mutex_);
    if (closed_) return false;
    dispatch(client, request, arg);
    updateReadiness();
    return true;
}

void VirtualDongle::dispatch(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg) {
    ++ioctls_;
    const bool isReap = request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB;
    // A handle of an earlier plugging, or any handle while unplugged, can only
    // collect what ended with the unplug.
    const bool live = plugged_ && pluggingOf(client) == plugging_;
    if (!live) {
        if (isReap) reap(client, arg);
        else completeIfConnected(client, -1, ENODEV);
        return;
    }
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // Each resolved piece of the client's memory is ours to release.
            g_autoptr(UMockdevIoctlData) caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
            if (caps == nullptr) {
                completeIfConnected(client, -1, EFAULT);
                return;
            }
            const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(caps->data, &value, sizeof value);
            completeIfConnected(client, 0, 0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE: {
            ++claimAttempts_;
            const int refused = fault_ == Fault::ClaimRefused ? EBUSY : claim_.claim(client, arg);
            completeIfConnected(client, refused == 0 ? 0 : -1, refused);
            return;
        }
        case USBDEVFS_RELEASEINTERFACE: {
            const int refused = claim_.release(client, arg);
            completeIfConnected(client, refused == 0 ? 0 : -1, refused);
            return;
        }
        case USBDEVFS_SUBMITURB:
            submit(client, arg);
            return;
        case USBDEVFS_REAPURBNDELAY:
        case USBDEVFS_REAPURB:
            reap(client, arg);
            return;
        case USBDEVFS_DISCARDURB:
            discard(client, arg);
            return;
        default:
            completeIfConnected(client, -1, ENOTTY);
            return;
    }
}

void VirtualDongle::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    g_autoptr(UMockdevIoctlData) urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (urbData == nullptr) {
        completeIfConnected(client, -1, EFAULT);
        return;
    }
    usbdevfs_urb* urb = urbOf(urbData);
    // The URB's data holds its resolved buffer, so the queued URB keeps the
    // buffer alive and this reference can go with the call.
    g_autoptr(UMockdevIoctlData) buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
    if (urb->type != USBDEVFS_URB_TYPE_BULK || buffer == nullptr ||
        !dongleEndpoint(urb->endpoint)) {
        completeIfConnected(client, -1, EINVAL);
        return;
    }
    // The queue owns the URB from here until it is reaped or forgotten.
    const Urb u{static_cast<UMockdevIoctlData*>(g_steal_pointer(&urbData)), buffer, client, plugging_};
    if (UrbObserver* observer = queue_.observer())
        observer->submitted(u.urb->client_addr, urb->endpoint, urb->buffer_length,
                            urb->endpoint == 0x01 ? static_cast<const std::uint8_t*>(buffer->data) : nullptr);
    if (urb->endpoint == 0x01) {
        Packet packet{};
        std::memcpy(packet.data(), buffer->data,
                    std::min<std::size_t>(packet.size(), static_cast<std::size_t>(urb->buffer_length)));
        packets_.add({monotonicMicros(), packet});
        if (fault_ == Fault::StallWrite) {
            queue_.finish(u, -EPIPE, 0);
        } else {
            const bool cut = fault_ == Fault::ShortWrite;
            queue_.finish(u, 0, cut ? std::min(shortLength_, urb->buffer_length) : urb->buffer_length);
            if (fault_ != Fault::NoReply) replies_.push_back(model_.exchange(packet));
        }
    } else {
        queue_.wait(u);
    }
    deliverReply();
    // Ready before the request returns: a program that polls right after its
    // submission finds the transfer done, as it is.
    updateReadiness();
    completeIfConnected(client, 0, 0);
}

// Hands the oldest held reply to the oldest waiting IN transfer.
void VirtualDongle::deliverReply() {
    while (queue_.anyWaiting()) {
        if (fault_ == Fault::StallRead) {
            queue_.finish(*queue_.takeWaiting(), -EPIPE, 0);
            continue;
        }
        if (replies_.empty()) return;
        const Urb u = *queue_.takeWaiting();
        const Packet reply = replies_.front();
        replies_.pop_front();
        int length = std::min<int>(u.fields()->buffer_length, static_cast<int>(reply.size()));
        if (fault_ == Fault::ShortReply) length = std::min(length, shortLength_);
        std::memcpy(u.buffer->data, reply.data(), static_cast<std::size_t>(length));
        queue_.finish(u, 0, length);
    }
}

// Each handle reaps only the URBs it submitted.
void VirtualDongle::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const auto taken = queue_.takeReapable(client);
    if (!taken) {
        const bool live = plugged_ && pluggingOf(client) == plugging_;
        completeIfConnected(client, -1, live ? EAGAIN : ENODEV);
        return;
    }
    const Urb u = *taken;
    g_autoptr(UMockdevIoctlData) slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    if (slot == nullptr) {  // the program is gone; so is the URB it would have reaped
        g_object_unref(u.urb);
        completeIfConnected(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    completeIfConnected(client, 0, 0);
    g_object_unref(u.urb);
}

// libusb's time-out: the waiting transfer ends as cancelled.
void VirtualDongle::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong target = 0;
    std::memcpy(&target, arg->data, std::min<std::size_t>(sizeof target, static_cast<std::size_t>(arg->data_len)));
    if (const auto u = queue_.takeWaiting(client, target)) {
        queue_.finish(*u, -ENOENT, 0);
        updateReadiness();
        completeIfConnected(client, 0, 0);
        return;
    }
    completeIfConnected(client, -1, EINVAL);
}

}  // namespace sim

#if defined(__SANITIZE_THREAD__)
// Reports from inside uninstrumented system libraries, whose own synchronisation
// ThreadSanitizer cannot see: umockdev hands data between the testbed's caller
// and its ioctl worker under GLib locks (also when tearing the worker down), and
// libudev, which libusb and umockdev use for uevents, fills a lazily initialised
// random pool from two threads. The PC library's threads never run inside these
// modules (its ioctls pass through libumockdev-preload, which stays checked), so
// its sharing stays fully checked; what this gives up is checking the dongle's
// own handler, which runs on umockdev's GLib worker under one mutex. The
// launcher's web server, civetweb, formats its Date headers with gmtime(),
// whose buffer its worker threads share.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libumockdev.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "race:libudev.so.1\n"
           "race:libcivetweb.so.1\n";
}
#endif
