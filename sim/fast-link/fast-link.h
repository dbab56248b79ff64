// The launcher's end of the fast link (--fast-link): answers the command
// packets that the program's shim puts in the clock page's mailbox, through
// the same dongle model and world as the emulated USB device would.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "clock/clock-page.h"
#include "radio/dongle-model.h"

namespace sim::fastlink {

class FastLink {
  public:
    // Turns the mailbox on; the program must start after this.
    FastLink(clock::Mailbox& mailbox, std::shared_ptr<Responder> responder);
    ~FastLink();
    FastLink(const FastLink&) = delete;
    FastLink& operator=(const FastLink&) = delete;

    std::size_t commandCount() const { return commands_.load(); }

  private:
    void run();

    clock::Mailbox& mailbox_;
    DongleModel model_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> commands_{0};
    std::thread thread_;
};

}  // namespace sim::fastlink
