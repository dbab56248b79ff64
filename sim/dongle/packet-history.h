// The command packets a virtual dongle took: the latest `kept` of them, so
// that a long run's memory stays flat (a run's --record is where all of them
// are kept), and how many came in all. The launcher keeps none: only tests
// look at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "radio/robot-wire.h"

namespace sim {

struct RecordedPacket {
    std::uint64_t timeUs;  // monotonic clock
    Packet bytes;
};

class PacketHistory {
  public:
    static constexpr std::size_t kKept = 1u << 16;  // about 4 min of exchanges, 4.7 MB

    explicit PacketHistory(std::size_t kept = kKept) : kept_(kept) {}

    void add(const RecordedPacket& packet) {
        ++count_;
        if (kept_ == 0) return;
        if (latest_.size() == kept_) latest_.pop_front();
        latest_.push_back(packet);
    }
    std::vector<RecordedPacket> latest() const { return {latest_.begin(), latest_.end()}; }
    std::size_t count() const { return count_; }
    void clear() { latest_.clear(), count_ = 0; }

  private:
    std::size_t kept_;
    std::deque<RecordedPacket> latest_;
    std::size_t count_ = 0;
};

}  // namespace sim
