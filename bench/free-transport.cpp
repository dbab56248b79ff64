#include "free-transport.h"

#include <atomic>

#include "usb-comm/usb-comm.h"

namespace freetransport {
namespace {

// Sends beyond this number are still counted but not stored, which is why sendTimes limits the
// count to it.
constexpr std::size_t kCapacity = 1 << 20;
std::vector<std::chrono::steady_clock::time_point> times(kCapacity);
std::atomic<std::size_t> count{0};

}  // namespace

std::vector<std::chrono::steady_clock::time_point> sendTimes() {
    const std::size_t n = std::min(count.load(), kCapacity);
    return {times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n)};
}

void reset() { count.store(0); }

}  // namespace freetransport

extern "C" {
int openCommunication(void) { return 0; }
void closeCommunication(void) {}
int usb_send(unsigned char*, int) {
    const std::size_t i = freetransport::count.fetch_add(1);
    if (i < freetransport::kCapacity) freetransport::times[i] = std::chrono::steady_clock::now();
    return 0;
}
int usb_receive(unsigned char*, int) { return 0; }
}

// No dongle to lose or to cut short here.
namespace mirevo::usb {
void keepConnected() {}
void abortTransfers() {}
}  // namespace mirevo::usb
