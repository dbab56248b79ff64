// The dongle as a USB device, emulated at the kernel interface with umockdev:
// a sysfs device and a /dev/bus/usb node whose usbfs ioctls are answered here,
// so that an unmodified libusb opens, claims and transfers through it. The
// process must run under the umockdev preload (umockdev-wrapper, or
// LD_PRELOAD=libumockdev-preload.so.0).
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "radio/dongle-model.h"
#include "dongle/interface-claim.h"
#include "dongle/packet-history.h"
#include "dongle/urb-queue.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace sim {

enum class Fault {
    None,
    NoReply,       // the reply never comes: the host's read times out
    ShortReply,    // the reply carries only the first shortLength bytes
    StallRead,     // the IN endpoint stalls
    StallWrite,    // the OUT endpoint stalls
    ShortWrite,    // a write moves only the first shortLength bytes
    ClaimRefused,  // claiming interface 0 fails with EBUSY
    OpenRefused,   // opening the device node fails with EACCES: no permission
};

// Microseconds on the monotonic clock, the time base of RecordedPacket.
std::uint64_t monotonicMicros();

class VirtualDongle {
  public:
    // keptPackets: how many of the latest command packets commandPackets() gives.
    explicit VirtualDongle(std::shared_ptr<Responder> responder, std::size_t keptPackets = PacketHistory::kKept);
    ~VirtualDongle();
    VirtualDongle(const VirtualDongle&) = delete;
    VirtualDongle& operator=(const VirtualDongle&) = delete;

    // The testbed's root folder (what UMOCKDEV_DIR names for child processes).
    std::string rootDir() const;

    void setFault(Fault fault, int shortLength = 0);
    // As on hardware: transfers in flight end with ENODEV, and a handle opened
    // before the unplug stays dead for good; after replug only a new open works.
    void unplug();
    void replug();

    // The latest kept command packets, and how many came since the dongle was created or reset.
    std::vector<RecordedPacket> commandPackets() const;
    std::size_t commandCount() const;
    // How often interface 0 was claimed since the dongle was created. One handle
    // holds it at a time, as on the hardware: another's claim is refused (EBUSY)
    // until the holder releases it, closes its handle or the dongle is unplugged.
    int claimCount() const;
    // How often a claim of interface 0 was asked for, refused ones included.
    int claimAttempts() const;
    // How many usbfs ioctls the dongle has answered, from every handle.
    std::uint64_t ioctlCount() const;
    // True while a read waits at the dongle for a reply.
    bool readWaiting() const;
    // No fault, no recorded packets, no replies held back for later reads.
    void reset();
    // Forgets the transfers held for a host program that is gone (one killed
    // mid-exchange), so that the next program never reaps them.
    void dropTransfers();
    // Tells `observer` (null: nobody) of every bulk transfer from now on.
    void observe(UrbObserver* observer);

    // usbfs ioctl dispatch, on umockdev's worker thread.
    bool handleIoctl(UMockdevIoctlClient* client);
    // A process opened or closed the device node, on umockdev's worker thread.
    void clientConnected(UMockdevIoctlClient* client);
    void clientVanished(UMockdevIoctlClient* client);

  private:
    void plug();
    void dispatch(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void deliverReply();
    void updateReadiness() { queue_.updateReadiness(plugging_); }
    unsigned pluggingOf(UMockdevIoctlClient* client);

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    DongleModel model_;
    std::string root_;

    mutable pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    unsigned plugging_ = 0;  // counts the pluggings; handles of an older one are dead
    std::map<UMockdevIoctlClient*, unsigned> clients_;
    std::uint64_t ioctls_ = 0;
    Fault fault_ = Fault::None;
    int shortLength_ = 0;
    bool plugged_ = false;
    bool closed_ = false;  // going: umockdev's calls still under way do nothing
    InterfaceClaim claim_;
    int claimAttempts_ = 0;
    PacketHistory packets_;
    std::deque<Packet> replies_;  // replies the dongle holds for the next IN transfers
    UrbQueue queue_;
};

}  // namespace sim
