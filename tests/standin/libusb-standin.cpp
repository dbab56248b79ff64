// The libusb functions that libpc-side-mirevo-library.dll imports, answered by
// the scripted dongle. Only what the library calls is here; each behaves as
// libusb documents it for a device that is one bulk pipe each way.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "scripted-dongle.h"

using standin::dongle;

namespace {

constexpr std::uint16_t kVendorId = 0x1915;
constexpr std::uint16_t kProductId = 0x0101;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;

// libusb's handles are opaque: any distinct addresses will do.
struct Context {} defaultContext;
struct Handle {} dongleHandle;

libusb_device_handle* asHandle(Handle* h) { return reinterpret_cast<libusb_device_handle*>(h); }
bool isDongle(libusb_device_handle* h) { return h == asHandle(&dongleHandle); }

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
    if (context != nullptr) *context = reinterpret_cast<libusb_context*>(&defaultContext);
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, std::uint16_t vendor,
                                                                  std::uint16_t product) {
    if (vendor != kVendorId || product != kProductId || !dongle().plugged()) return nullptr;
    dongle().opened();
    return asHandle(&dongleHandle);
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (isDongle(handle)) dongle().closed();
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
    if (!isDongle(handle) || interface != 0) return LIBUSB_ERROR_NOT_FOUND;
    if (!dongle().plugged()) return LIBUSB_ERROR_NO_DEVICE;
    dongle().claimed();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface) {
    if (!isDongle(handle) || interface != 0) return LIBUSB_ERROR_NOT_FOUND;
    return dongle().plugged() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

// OUT takes one whole 64-byte packet (a longer buffer goes as several, of which
// the dongle reads the first); IN gives the pending reply, at most `length` bytes.
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeoutMs) {
    if (transferred != nullptr) *transferred = 0;
    if (!isDongle(handle) || length < 0 || (data == nullptr && length > 0)) return LIBUSB_ERROR_INVALID_PARAM;
    if (!dongle().plugged()) return LIBUSB_ERROR_NO_DEVICE;
    if (endpoint == kEndpointOut) {
        sim::Packet packet{};
        std::memcpy(packet.data(), data, std::min<std::size_t>(static_cast<std::size_t>(length), packet.size()));
        if (!dongle().write(packet)) return LIBUSB_ERROR_NO_DEVICE;
        if (transferred != nullptr) *transferred = length;
        return LIBUSB_SUCCESS;
    }
    if (endpoint == kEndpointIn) {
        const auto wait = timeoutMs == 0 ? std::chrono::hours(24) : std::chrono::milliseconds(timeoutMs);
        const auto reply = dongle().read(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        if (!reply) return dongle().plugged() ? LIBUSB_ERROR_TIMEOUT : LIBUSB_ERROR_NO_DEVICE;
        const int n = std::min<int>(length, static_cast<int>(reply->size()));
        std::memcpy(data, reply->data(), static_cast<std::size_t>(n));
        if (transferred != nullptr) *transferred = n;
        return n < static_cast<int>(reply->size()) ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

}  // extern "C"
