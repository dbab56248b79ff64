// What the virtual dongle tells about each USB transfer it saw and answered.
#pragma once

#include <cstdint>

namespace sim {

class UrbObserver {
  public:
    virtual ~UrbObserver() = default;
    // A bulk transfer arrived; `data` holds what an OUT transfer carries, null for IN.
    virtual void submitted(std::uint64_t urbId, std::uint8_t endpoint, int length, const std::uint8_t* data) = 0;
    // The dongle ended it with `status` (0 or a negative Linux error number);
    // `data` holds what an IN transfer returns, null for OUT.
    virtual void completed(std::uint64_t urbId, std::uint8_t endpoint, int status, int actualLength,
                           const std::uint8_t* data) = 0;
};

}  // namespace sim
