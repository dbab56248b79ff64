// The dongle's USB device descriptor as libusb reports it, for the libusb
// stand-ins that answer for the dongle without a USB device (the fast link,
// the Windows tests' stand-in DLL).
#pragma once

#include <libusb.h>

#include "radio/dongle-identity.h"

namespace sim {

inline libusb_device_descriptor dongleDeviceDescriptor() {
    libusb_device_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor.bcdUSB = 0x0200;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = kDongleVendor;
    descriptor.idProduct = kDongleProduct;
    descriptor.bNumConfigurations = 1;
    return descriptor;
}

}  // namespace sim
