// A transport that costs nothing: usb_send notes the time, usb_receive returns at
// once with nothing received. What the link thread then spends is its own.
#pragma once

#include <chrono>
#include <vector>

namespace freetransport {

// Times of the usb_send calls since the last reset (read while no link runs).
std::vector<std::chrono::steady_clock::time_point> sendTimes();
void reset();

}  // namespace freetransport
