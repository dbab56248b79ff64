// The dongle's side of the link as a capture file: pcap with Linux usbmon
// framing (LINKTYPE_USB_LINUX_MMAPPED), the format the PC library's packet
// trace writes, so that both sides can be read side by side in Wireshark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "records/pending-file.h"
#include "urb-observer.h"

namespace sim::capture {

class UsbmonCapture : public UrbObserver {
  public:
    // Creates the file under a temporary name (data/pending-file.h) and writes
    // its header; throws std::runtime_error naming the reason when it cannot.
    UsbmonCapture(const std::string& path, std::uint16_t bus, std::uint8_t device);
    UsbmonCapture(const UsbmonCapture&) = delete;
    UsbmonCapture& operator=(const UsbmonCapture&) = delete;

    void submitted(std::uint64_t urbId, std::uint8_t endpoint, int length, const std::uint8_t* data) override;
    void completed(std::uint64_t urbId, std::uint8_t endpoint, int status, int actualLength,
                   const std::uint8_t* data) override;

    // Whole records so far on disk; false, with "FILE: REASON" in `why`, once a write failed.
    bool flush(std::string& why);
    // Closed, still under its temporary name; then renamed into place. False, with the reason, on a failure.
    bool finish(std::string& why);
    bool commit(std::string& why);

  private:
    void event(char type, std::uint64_t urbId, std::uint8_t endpoint, std::int32_t status, int length,
               const std::uint8_t* data, int captured);

    std::mutex mutex_;
    records::PendingFile file_;
    bool finished_ = false;
    std::uint16_t bus_;
    std::uint8_t device_;
    std::vector<std::uint8_t> record_;
};

}  // namespace sim::capture
