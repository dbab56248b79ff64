// The command packets a virtual dongle took: the latest `kept` of them, so
// that a long run's memory stays flat (a run's --record is where all of them
// are kept), and how many came in all.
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

    void add(const RecordedPacket& packet) {
        if (latest_.size() == kKept) latest_.pop_front();
        latest_.push_back(packet);
        ++count_;
    }
    std::vector<RecordedPacket> latest() const { return {latest_.begin(), latest_.end()}; }
    std::size_t count() const { return count_; }
    void clear() { latest_.clear(), count_ = 0; }

  private:
    std::deque<RecordedPacket> latest_;
    std::size_t count_ = 0;
};

}  // namespace sim
