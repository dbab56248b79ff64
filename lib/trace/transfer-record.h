// One USB transfer with the dongle as the packet trace keeps it: filled by the
// thread that made the transfer, turned into capture records by the writer.
#pragma once

#include <array>
#include <cstdint>

namespace mirevo::trace {

struct TransferRecord {
    std::int64_t submittedUs = 0;  // wall clock, microseconds since 1970
    std::int64_t completedUs = 0;
    std::uint32_t generation = 0;  // the trace it was made for
    std::int32_t requested = 0;    // bytes asked to move
    std::int32_t actual = 0;       // bytes that moved
    std::int32_t libusbResult = 0; // 0 or libusb's negative error
    std::uint8_t endpoint = 0;     // 0x01 out, 0x81 in
    std::uint8_t bus = 0, device = 0;
    bool submitted = false;        // false: refused before it reached the device
    std::array<std::uint8_t, 64> data{};  // sent bytes (out) or received bytes (in)
};

}  // namespace mirevo::trace
