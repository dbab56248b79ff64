// The transfers of the emulated dongle's handles and the readiness that tells
// libusb's poll() when one can be reaped: IN transfers waiting for a reply,
// ended transfers waiting to be reaped, and one device node per plugging. Not
// locked: the virtual dongle calls it under its own mutex.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/urb-observer.h"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;
struct usbdevfs_urb;

namespace sim {

// A transfer one handle submitted.
struct Urb {
    UMockdevIoctlData* urb;       // the client's struct usbdevfs_urb
    UMockdevIoctlData* buffer;    // its data buffer
    UMockdevIoctlClient* client;  // the handle that submitted it
    unsigned plugging;            // the plugging that handle belongs to

    usbdevfs_urb* fields() const;
};

class UrbQueue {
  public:
    UrbQueue() = default;
    ~UrbQueue() { clear(); }
    UrbQueue(const UrbQueue&) = delete;
    UrbQueue& operator=(const UrbQueue&) = delete;

    // IN transfers wait for a reply, oldest first.
    void wait(const Urb& u) { waiting_.push_back(u); }
    bool anyWaiting() const { return !waiting_.empty(); }
    std::optional<Urb> takeWaiting();
    // The waiting transfer that `client` submitted from user address `target`.
    std::optional<Urb> takeWaiting(UMockdevIoctlClient* client, unsigned long target);

    // Ends a transfer with the status and length its reaper will see, and
    // tells the observer, if there is one.
    void finish(const Urb& u, int status, int actualLength);
    void observe(UrbObserver* observer) { observer_ = observer; }
    UrbObserver* observer() const { return observer_; }
    // The oldest ended transfer of `client`: each handle reaps only its own.
    std::optional<Urb> takeReapable(UMockdevIoctlClient* client);

    // Releases the transfers of a client that went away, or of every client.
    void forget(UMockdevIoctlClient* client);
    void forgetAll();
    // forgetAll(), and the device nodes let go of.
    void clear();

    // Turns the device node of `plugging` at `path` (in the testbed) into a
    // FIFO whose free space tells poll() that a URB of that plugging's handles
    // can be reaped. A node that cannot be made one stays a plain file.
    void makeNodeWaitable(unsigned plugging, const std::string& path);
    // Sets every node's readiness from the ended transfers; lets go of older
    // pluggings' nodes once nothing of theirs is left to reap.
    void updateReadiness(unsigned currentPlugging);

  private:
    // A FIFO drained while one of its plugging's URBs is reapable, filled
    // otherwise. A regular file would always poll ready and make libusb spin
    // while it waits; so would a node left ready after an unplug.
    struct Node {
        int fifo = -1;
        int capacity = 0;  // bytes that fill it
        bool ready = true;
    };
    void setReady(Node& node, bool ready);

    std::deque<Urb> waiting_;
    std::deque<Urb> reapable_;
    std::map<unsigned, Node> nodes_;
    UrbObserver* observer_ = nullptr;
    std::vector<char> fill_;  // what fills a node, and takes its fill back
};

}  // namespace sim
