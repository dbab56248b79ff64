// Who holds the dongle's interface 0. As usbfs keeps claims per open file, one
// handle holds it at a time: a claim by the holder again succeeds, one by any
// other handle is busy until the holder releases it, closes its handle or the
// dongle is unplugged. Not locked: the virtual dongle calls it under its mutex.
#pragma once

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim {

class InterfaceClaim {
  public:
    InterfaceClaim() = default;
    ~InterfaceClaim() { drop(); }
    InterfaceClaim(const InterfaceClaim&) = delete;
    InterfaceClaim& operator=(const InterfaceClaim&) = delete;

    // USBDEVFS_CLAIMINTERFACE, whose argument points at the interface number:
    // 0 when `client` holds interface 0 now, else the errno of the refusal
    // (EBUSY; ENOENT for another interface, which the dongle does not have).
    int claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    // USBDEVFS_RELEASEINTERFACE: 0 when `client` held it and has let go, else
    // EINVAL (it held nothing).
    int release(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    // The handle closed: what it held is free.
    void closed(UMockdevIoctlClient* client);
    // Nobody holds it (an unplug, the dongle's end).
    void drop();
    // How many claims took the interface from nobody.
    int count() const { return count_; }

  private:
    bool held();

    UMockdevIoctlClient* holder_ = nullptr;  // a reference, so that it stays valid to ask
    int count_ = 0;
};

}  // namespace sim
