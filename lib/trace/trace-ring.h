// Fixed ring of transfer records between the thread that transfers (the only
// producer) and the trace writer (the only consumer). Neither side ever waits:
// a full ring drops the record and counts it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trace/transfer-record.h"

namespace mirevo::trace {

class TraceRing {
  public:
    // About four seconds of exchanges: the writer may fall that far behind.
    static constexpr std::uint64_t kCapacity = 4096;

    void push(const TransferRecord& record) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        slots_[head % kCapacity] = record;
        head_.store(head + 1, std::memory_order_release);
    }

    // Hands every record pushed so far to `take`, oldest first.
    template <typename Take>
    void drain(Take&& take) {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            take(slots_[tail % kCapacity]);
            tail_.store(tail + 1, std::memory_order_release);
        }
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    TransferRecord slots_[kCapacity];
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace mirevo::trace
