// The dongle as a USB device, emulated at the kernel interface with umockdev:
// a sysfs device and a /dev/bus/usb node whose usbfs ioctls are answered here,
// so that an unmodified libusb opens, claims and transfers through it. The
// process must run under the umockdev preload (umockdev-wrapper, or
// LD_PRELOAD=libumockdev-preload.so.0).
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dongle-model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim {

enum class Fault {
    None,
    NoReply,       // the reply never comes: the host's read times out
    ShortReply,    // the reply carries only the first shortLength bytes
    StallRead,     // the IN endpoint stalls
    StallWrite,    // the OUT endpoint stalls
    ShortWrite,    // a write moves only the first shortLength bytes
    ClaimRefused,  // claiming interface 0 fails with EBUSY
};

struct RecordedPacket {
    std::uint64_t timeUs;  // monotonic clock
    Packet bytes;
};

// Microseconds on the monotonic clock, the time base of RecordedPacket.
std::uint64_t monotonicMicros();

class VirtualDongle {
  public:
    explicit VirtualDongle(std::shared_ptr<Responder> responder);
    ~VirtualDongle();
    VirtualDongle(const VirtualDongle&) = delete;
    VirtualDongle& operator=(const VirtualDongle&) = delete;

    // The testbed's root folder (what UMOCKDEV_DIR names for child processes).
    std::string rootDir() const;

    void setFault(Fault fault, int shortLength = 0);
    void unplug();
    void replug();

    std::vector<RecordedPacket> commandPackets() const;
    std::size_t commandCount() const;
    // How often interface 0 was claimed since the dongle was created.
    int claimCount() const;
    // No fault, no recorded packets, no replies held back for later reads.
    void reset();
    // Forgets the transfers held for a host program that is gone (one killed
    // mid-exchange), so that the next program never reaps them.
    void dropTransfers();

    // usbfs ioctl dispatch, on umockdev's worker thread.
    bool handleIoctl(UMockdevIoctlClient* client);

  private:
    struct Urb {
        UMockdevIoctlData* urb;     // the client's struct usbdevfs_urb
        UMockdevIoctlData* buffer;  // its data buffer
    };

    void plug();
    void dispatch(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void finish(Urb urb, int status, int actualLength);
    void deliverReply();
    void makeNodeWaitable();
    void updateReadiness();

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    DongleModel model_;
    std::string root_;
    // The device node is a FIFO whose free space tells libusb's poll() that a
    // URB can be reaped: drained while one is reapable, filled otherwise. A
    // regular file would always poll ready and make libusb spin while it waits.
    int fifo_ = -1;
    bool fifoReady_ = true;

    mutable pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    Fault fault_ = Fault::None;
    int shortLength_ = 0;
    bool plugged_ = false;
    int claims_ = 0;
    std::vector<RecordedPacket> packets_;
    std::deque<Packet> replies_;  // replies the dongle holds for the next IN transfers
    std::deque<Urb> waitingIn_;
    std::deque<Urb> reapable_;
};

}  // namespace sim
