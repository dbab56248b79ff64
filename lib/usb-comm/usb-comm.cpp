#include "usb-comm.h"

#include <libusb.h>

#include <cstdio>

namespace {

constexpr int kVendorId = 0x1915;
constexpr int kProductId = 0x0101;
constexpr int kInterface = 0;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;
constexpr int kPacketSize = 64;
constexpr unsigned kTimeoutMs = 5000;

// Null while no dongle is open: then no libusb device call may be made.
libusb_device_handle* devh = nullptr;

int find_nrf_device() {
    devh = libusb_open_device_with_vid_pid(nullptr, kVendorId, kProductId);
    return devh != nullptr ? 0 : -1;
}

// One synchronous bulk transfer of `size` bytes; complete when at least `minimum` moved.
int bulkTransfer(unsigned char endpoint, unsigned char* packet, int size, int minimum, const char* direction) {
    if (devh == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    int transferred = 0;
    const int result = libusb_bulk_transfer(devh, endpoint, packet, size, &transferred, kTimeoutMs);
    if (result < 0) {
        std::fprintf(stderr, "bulk %s error %d\n", direction, result);
        return result;
    }
    if (transferred < minimum) {
        std::fprintf(stderr, "short %s (%d)\n", direction, result);  // libusb's result (0), not the count
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" {

int openCommunication(void) {
    const int result = libusb_init(nullptr);
    if (result < 0) {
        std::fprintf(stderr, "libusb_init error %d\n", result);
        return result;
    }
    if (find_nrf_device() < 0) {
        std::fprintf(stderr, "Could not find/open device\n");
        return LIBUSB_ERROR_NO_DEVICE;  // libusb stays initialised; closeCommunication ends it
    }
    const int claim = libusb_claim_interface(devh, kInterface);
    if (claim < 0) std::fprintf(stderr, "usb_claim_interface error %d\n", claim);
    return 0;
}

void closeCommunication(void) {
    if (devh != nullptr) {
        libusb_release_interface(devh, kInterface);
        libusb_close(devh);
        devh = nullptr;
    }
    libusb_exit(nullptr);
}

int usb_send(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointOut, packet, kPacketSize, length, "write");
}

int usb_receive(unsigned char* packet, int length) {
    return bulkTransfer(kEndpointIn, packet, length, length, "read");
}

}  // extern "C"
