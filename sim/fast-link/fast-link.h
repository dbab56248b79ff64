// The launcher's end of the fast link (--fast-link): answers the command
// packets that the program's shim puts in the mailbox, through the same
// dongle model and world as the emulated USB device would.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "fast-link/mailbox.h"
#include "radio/dongle-model.h"

namespace sim::fastlink {

class FastLink {
  public:
    // Makes the mailbox as the file `path` (removed again by the destructor)
    // and turns it on; the program must start after this. The thread that
    // answers keeps to the processor `exchangeCpu` names, if given
    // (clock/exchange-cpu.h). Throws std::runtime_error if the file cannot be made.
    FastLink(std::string path, std::shared_ptr<Responder> responder,
             const std::atomic<std::int32_t>* exchangeCpu = nullptr);
    ~FastLink();
    FastLink(const FastLink&) = delete;
    FastLink& operator=(const FastLink&) = delete;

    std::size_t commandCount() const { return commands_.load(); }
    // For the program's environment: the variable that names the mailbox.
    std::string environmentEntry() const { return std::string(kMailboxVariable) + "=" + path_; }

  private:
    void run();

    std::string path_;
    Mailbox* mailbox_ = nullptr;
    DongleModel model_;
    const std::atomic<std::int32_t>* exchangeCpu_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> commands_{0};
    std::thread thread_;
};

}  // namespace sim::fastlink
