// The emulated dongle as the system lists it: its device node (bus 1, device
// 1), which libusb opens and the open refusal watches for, its sysfs path and
// the description umockdev builds the device from.
#pragma once

#include <string>

namespace sim {

inline constexpr char kDeviceNode[] = "/dev/bus/usb/001/001";
inline constexpr char kDeviceSysPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// Sysfs attributes, uevent properties and the USB descriptors, in umockdev's format.
std::string deviceDescription();

}  // namespace sim
