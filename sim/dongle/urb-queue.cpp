#include "dongle/urb-queue.h"

#include "radio/dongle-identity.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>

namespace sim {

usbdevfs_urb* Urb::fields() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }

std::optional<Urb> UrbQueue::takeWaiting() {
    if (waiting_.empty()) return std::nullopt;
    const Urb u = waiting_.front();
    waiting_.pop_front();
    return u;
}

std::optional<Urb> UrbQueue::takeWaiting(UMockdevIoctlClient* client, unsigned long target) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->client == client && it->urb->client_addr == target) {
            const Urb u = *it;
            waiting_.erase(it);
            return u;
        }
    }
    return std::nullopt;
}

void UrbQueue::finish(const Urb& u, int status, int actualLength) {
    usbdevfs_urb* urb = u.fields();
    urb->status = status;
    urb->actual_length = actualLength;
    if (observer_ != nullptr)
        observer_->completed(u.urb->client_addr, urb->endpoint, status, actualLength,
                             urb->endpoint == kReplyEndpoint ? static_cast<const std::uint8_t*>(u.buffer->data) : nullptr);
    reapable_.push_back(u);
}

std::optional<Urb> UrbQueue::takeReapable(UMockdevIoctlClient* client) {
    const auto it = std::find_if(reapable_.begin(), reapable_.end(), [&](const Urb& u) { return u.client == client; });
    if (it == reapable_.end()) return std::nullopt;
    const Urb u = *it;
    reapable_.erase(it);
    return u;
}

void UrbQueue::forget(UMockdevIoctlClient* client) {
    for (auto* queue : {&waiting_, &reapable_}) {
        for (auto it = queue->begin(); it != queue->end();) {
            if (it->client != client) {
                ++it;
                continue;
            }
            g_object_unref(it->urb);
            it = queue->erase(it);
        }
    }
}

void UrbQueue::forgetAll() {
    for (Urb& u : waiting_) g_object_unref(u.urb);
    waiting_.clear();
    for (Urb& u : reapable_) g_object_unref(u.urb);
    reapable_.clear();
}

void UrbQueue::clear() {
    forgetAll();
    for (auto& [plugging, node] : nodes_) {
        if (node.fifo >= 0) close(node.fifo);
    }
    nodes_.clear();
}

void UrbQueue::makeNodeWaitable(unsigned plugging, const std::string& path) {
    Node& current = nodes_[plugging];
    if (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0666) != 0) return;  // stays a plain file
    current.fifo = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (current.fifo < 0) return;
    // As small as the kernel makes it (one page), so that one write fills it.
    fcntl(current.fifo, F_SETPIPE_SZ, 4096);
    current.capacity = std::max(fcntl(current.fifo, F_GETPIPE_SZ), 4096);
    if (fill_.size() < static_cast<std::size_t>(current.capacity)) fill_.resize(current.capacity);
    current.ready = true;
    updateReadiness(plugging);
}

// Each plugging's node is ready exactly while one of its handles has a URB to
// reap. An older plugging's handles can submit nothing, so once its node is
// filled it stays so for good and this side can let go of it.
void UrbQueue::updateReadiness(unsigned currentPlugging) {
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        const unsigned plugging = it->first;
        const bool ready = std::any_of(reapable_.begin(), reapable_.end(),
                                       [&](const Urb& u) { return u.plugging == plugging; });
        setReady(it->second, ready);
        if (plugging != currentPlugging && !ready) {
            if (it->second.fifo >= 0) close(it->second.fifo);
            it = nodes_.erase(it);
        } else {
            ++it;
        }
    }
}

// One read drains the node, one write of its whole capacity fills it. Both go
// straight to the kernel: umockdev's preload, under which the launcher runs,
// wraps read() and write() in two signal-mask calls each, for a FIFO that is
// this side's own and never an emulated device.
void UrbQueue::setReady(Node& node, bool ready) {
    if (node.fifo < 0 || ready == node.ready) return;
    const auto size = static_cast<std::size_t>(node.capacity);
    if (ready) syscall(SYS_read, node.fifo, fill_.data(), size);
    else syscall(SYS_write, node.fifo, fill_.data(), size);
    node.ready = ready;
}

}  // namespace sim
