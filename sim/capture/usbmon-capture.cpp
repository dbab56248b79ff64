#include "usbmon-capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace sim::capture {
namespace {

constexpr std::uint32_t kLinkType = 220;  // LINKTYPE_USB_LINUX_MMAPPED
constexpr std::int32_t kInProgress = -115;  // -EINPROGRESS, every submission's status

// Emits the low byte first whatever the host's byte order, so 220 in 4 bytes becomes dc 00 00 00.
// At most 8 bytes: a wider shift would be undefined.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

UsbmonCapture::UsbmonCapture(const std::string& path, std::uint16_t bus, std::uint8_t device)
    : bus_(bus), device_(device) {
    if (std::string why; !file_.open(path, why)) throw std::runtime_error("--pcap: cannot write " + path + ": " + why);
    std::vector<std::uint8_t> header;
    put(header, 0xa1b2c3d4, 4);  // pcap, microseconds, little-endian
    put(header, 2, 2);
    put(header, 4, 2);
    put(header, 0, 8);
    put(header, 65535, 4);
    put(header, kLinkType, 4);
    file_.write(header.data(), header.size());
    if (!file_.sync()) throw std::runtime_error("--pcap: cannot write " + file_.error());
}

bool UsbmonCapture::flush(std::string& why) {
    std::lock_guard lock(mutex_);
    if (finished_ || file_.sync()) return true;
    why = "cannot write the capture " + file_.error();
    return false;
}

bool UsbmonCapture::finish(std::string& why) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (file_.close()) return true;
    why = "cannot write the capture " + file_.error();
    return false;
}

bool UsbmonCapture::commit(std::string& why) {
    std::lock_guard lock(mutex_);
    if (file_.commit()) return true;
    why = "cannot write the capture " + file_.error();
    return false;
}

void UsbmonCapture::submitted(std::uint64_t urbId, std::uint8_t endpoint, int length, const std::uint8_t* data) {
    event('S', urbId, endpoint, kInProgress, length, data, data != nullptr ? length : 0);
}

void UsbmonCapture::completed(std::uint64_t urbId, std::uint8_t endpoint, int status, int actualLength,
                              const std::uint8_t* data) {
    event('C', urbId, endpoint, status, actualLength, data, data != nullptr ? actualLength : 0);
}

// One pcap record: the 64-byte usbmon header of the event, then its data.
void UsbmonCapture::event(char type, std::uint64_t urbId, std::uint8_t endpoint, std::int32_t status, int length,
                          const std::uint8_t* data, int captured) {
    captured = std::clamp(captured, 0, 64);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto seconds = static_cast<std::uint64_t>(micros / 1000000);
    const auto fraction = static_cast<std::uint32_t>(micros % 1000000);
    const auto size = static_cast<std::uint32_t>(64 + captured);
    std::lock_guard lock(mutex_);
    if (finished_ || file_.failed()) return;
    record_.clear();
    put(record_, seconds, 4);
    put(record_, fraction, 4);
    put(record_, size, 4);
    put(record_, size, 4);
    put(record_, urbId, 8);
    record_.push_back(static_cast<std::uint8_t>(type));
    record_.push_back(3);  // bulk
    record_.push_back(endpoint);
    record_.push_back(device_);
    put(record_, bus_, 2);
    record_.push_back('-');  // no setup packet
    record_.push_back(captured > 0 ? 0 : (endpoint & 0x80) != 0 ? '<' : '>');
    put(record_, seconds, 8);
    put(record_, fraction, 4);
    put(record_, static_cast<std::uint32_t>(status), 4);
    put(record_, static_cast<std::uint32_t>(std::max(length, 0)), 4);
    put(record_, static_cast<std::uint32_t>(captured), 4);
    record_.insert(record_.end(), 24, 0);  // setup, interval, start frame, transfer flags, ISO descriptors
    if (captured > 0) record_.insert(record_.end(), data, data + captured);
    file_.write(record_.data(), record_.size());
}

}  // namespace sim::capture
