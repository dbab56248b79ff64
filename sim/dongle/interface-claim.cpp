#include "dongle/interface-claim.h"

#include <umockdev.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// The interface number an interface ioctl points at; false if it cannot be read.
bool interfaceOf(UMockdevIoctlData* arg, unsigned& number) {
    g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
    if (data == nullptr) return false;
    std::memcpy(&number, data->data, sizeof number);
    return true;
}

}  // namespace

int InterfaceClaim::claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    unsigned number = 0;
    if (!interfaceOf(arg, number)) return EFAULT;
    if (number != 0) return ENOENT;
    if (held() && holder_ != client) return EBUSY;
    if (holder_ != client) {
        ++count_;
        holder_ = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
    }
    return 0;
}

int InterfaceClaim::release(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    unsigned number = 0;
    if (!interfaceOf(arg, number)) return EFAULT;
    if (number != 0 || holder_ != client || client == nullptr) return EINVAL;
    drop();
    return 0;
}

void InterfaceClaim::closed(UMockdevIoctlClient* client) {
    if (holder_ == client) drop();
}

void InterfaceClaim::drop() {
    if (holder_ != nullptr) g_object_unref(holder_);
    holder_ = nullptr;
}

// umockdev tells of a closed handle only later, from another thread, but marks
// it disconnected at once; the kernel releases a closed file's claims on the
// spot, so a disconnected holder holds nothing.
bool InterfaceClaim::held() {
    if (holder_ != nullptr && !umockdev_ioctl_client_get_connected(holder_)) drop();
    return holder_ != nullptr;
}

}  // namespace sim
