// The dongle's side of the link as a capture file: pcap with Linux usbmon
// framing (LINKTYPE_USB_LINUX_MMAPPED), the format the PC library's packet
// trace writes, so that both sides can be read side by side in Wireshark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "urb-observer.h"

namespace sim::capture {

class UsbmonCapture : public UrbObserver {
  public:
    // Opens `path` and writes the file header; throws std::runtime_error
    // naming the reason when the file cannot be written.
    UsbmonCapture(const std::string& path, std::uint16_t bus, std::uint8_t device);
    ~UsbmonCapture() override;
    UsbmonCapture(const UsbmonCapture&) = delete;
    UsbmonCapture& operator=(const UsbmonCapture&) = delete;

    void submitted(std::uint64_t urbId, std::uint8_t endpoint, int length, const std::uint8_t* data) override;
    void completed(std::uint64_t urbId, std::uint8_t endpoint, int status, int actualLength,
                   const std::uint8_t* data) override;

    // Writes out what is buffered; false when the file could not take it.
    bool flush();

  private:
    void event(char type, std::uint64_t urbId, std::uint8_t endpoint, std::int32_t status, int length,
               const std::uint8_t* data, int captured);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::uint16_t bus_;
    std::uint8_t device_;
    std::vector<std::uint8_t> record_;
    bool failed_ = false;
};

}  // namespace sim::capture
