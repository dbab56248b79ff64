// The dongle as USB sees it.
#pragma once

namespace mirevo::usb {

inline constexpr int kVendorId = 0x1915;
inline constexpr int kProductId = 0x0101;
inline constexpr int kInterface = 0;
inline constexpr unsigned char kEndpointOut = 0x01;
inline constexpr unsigned char kEndpointIn = 0x81;

}  // namespace mirevo::usb
