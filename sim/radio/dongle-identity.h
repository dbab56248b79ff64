// Who the dongle is on the USB bus, for everything that stands in for it (the
// emulated device, the fast link, the Windows tests' libusb): its vendor and
// product, its one interface and its two bulk endpoints of 64 bytes.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kDongleVendor = 0x1915;
inline constexpr std::uint16_t kDongleProduct = 0x0101;
inline constexpr int kDongleInterface = 0;
inline constexpr std::uint8_t kCommandEndpoint = 0x01;  // bulk OUT: the command packets
inline constexpr std::uint8_t kReplyEndpoint = 0x81;    // bulk IN: the reply packets

constexpr bool dongleEndpoint(unsigned endpoint) { return endpoint == kCommandEndpoint || endpoint == kReplyEndpoint; }

}  // namespace sim
