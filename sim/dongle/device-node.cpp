#include "dongle/device-node.h"

#include <cstring>

namespace sim {
namespace {

// Device descriptor and one configuration: interface 0 of vendor class with a
// bulk OUT endpoint 0x01 and a bulk IN endpoint 0x81 of 64 bytes.
constexpr const char* kDeviceProperties =
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: PRODUCT=1915/101/1\n"
    "E: TYPE=0/0/0\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=001\n"
    "E: MAJOR=189\n"
    "E: MINOR=0\n"
    "E: SUBSYSTEM=usb\n"
    "A: busnum=1\n"
    "A: devnum=1\n"
    "A: idVendor=1915\n"
    "A: idProduct=0101\n"
    "A: bcdDevice=0001\n"
    "A: bConfigurationValue=1\n"
    "A: bNumConfigurations=1\n"
    "A: bNumInterfaces= 1\n"
    "A: bDeviceClass=00\n"
    "A: bMaxPacketSize0=64\n"
    "A: speed=12\n"
    "A: dev=189:0\n"
    "H: descriptors=120100020000004015190101010000000001"
    "0902200001010080320904000002FF0000000705010240000007058102400000\n";

}  // namespace

std::string deviceDescription() {
    const std::string node = kDeviceNode;
    return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\nN: " + node.substr(std::strlen("/dev/")) +
           "\nE: DEVNAME=" + node + "\n" + kDeviceProperties;
}

}  // namespace sim
