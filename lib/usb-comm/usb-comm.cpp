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
    if (devh == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    int transferred = 0;
    const int result = libusb_bulk_transfer(devh, kEndpointOut, packet, kPacketSize, &transferred, kTimeoutMs);
    if (result < 0) {
        std::fprintf(stderr, "bulk write error %d\n", result);
        return result;
    }
    if (transferred < length) {
        std::fprintf(stderr, "short write (%d)\n", result);
        return -1;
    }
    return 0;
}

int usb_receive(unsigned char* packet, int length) {
    if (devh == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    int transferred = 0;
    const int result = libusb_bulk_transfer(devh, kEndpointIn, packet, length, &transferred, kTimeoutMs);
    if (result < 0) {
        std::fprintf(stderr, "bulk read error %d\n", result);
        return result;
    }
    if (transferred < length) {
        std::fprintf(stderr, "short read (%d)\n", result);
        return -1;
    }
    return 0;
}

}  // extern "C"
