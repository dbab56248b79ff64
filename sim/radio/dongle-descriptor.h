// The dongle's USB device descriptor as libusb reports it, for the libusb
// stand-ins that answer for the dongle without a USB device (the fast link,
// the Windows tests' stand-in DLL).
#pragma once

#include <libusb.h>

namespace sim {

inline libusb_device_descriptor dongleDeviceDescriptor() {
    libusb_device_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor.bcdUSB = 0x0200;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = 0x1915;
    descriptor.idProduct = 0x0101;
    descriptor.bNumConfigurations = 1;
    return descriptor;
}

}  // namespace sim
