// Capture file framing: a pcap file of link type LINKTYPE_USB_LINUX_MMAPPED,
// the records that Linux's usbmon delivers, so that Wireshark's USB dissector
// reads the trace as it reads a capture of the bus.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/transfer-record.h"

namespace mirevo::trace {

// The file header: pcap 2.4, microsecond timestamps, little-endian.
void appendFileHeader(std::vector<std::uint8_t>& out);

// The capture records of one transfer, as usbmon reports it: a submission
// ('S') and a completion ('C') with the same URB id, or a submission error
// ('E') for a transfer that never reached the device. `urbId` tells the
// transfers of one trace apart.
void appendTransfer(std::vector<std::uint8_t>& out, const TransferRecord& record, std::uint64_t urbId);

// A GET_DESCRIPTOR control transfer and the dongle's device descriptor in
// answer, as a capture of the bus shows them when the device is opened: a
// reader that goes by vendor and product (the Wireshark dissector) knows the
// device from them. `timeUs` is the exchange's time.
void appendDescriptorExchange(std::vector<std::uint8_t>& out, std::uint8_t bus, std::uint8_t device,
                              std::int64_t timeUs, std::uint64_t urbId);

// The URB status (a negative Linux error number) for libusb's result.
std::int32_t urbStatus(std::int32_t libusbResult);

}  // namespace mirevo::trace
