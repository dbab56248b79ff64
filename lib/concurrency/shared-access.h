// Every value that the application's thread and the communication thread both
// touch goes through these helpers: one atomic access per value, so neither
// thread ever sees a torn value and no thread waits for the other.
//
// Most accesses are relaxed: each value stands on its own, and a packet may
// carry some fields of a multi-field command old and some new, which the next
// exchange of the group puts right. The registration count is relaxed too: the
// communication thread encodes every slot of a group from the table whether its
// robot is registered or not, so it relies on no address being published by
// the count.
//
// One pair is ordered, because one value vouches for others: the message
// state. Its reset to 0 (resetMessageIsSentFlag, after the commands of a
// message have been written) is a release store, and the transfer cycle's
// advance on send is an acquire read-modify-write. The advance that reads the
// reset therefore sees every command written before it, and so does every
// packet encoded after it; the acknowledgement (state 3) only comes with a
// reply to such a packet, so it never stands for a packet with the old
// commands, also on processors that reorder memory accesses (ARM64).
//
// The address index (address-index.cpp) is the application's side alone, but
// lookups may run on several application threads while a registration
// rebuilds it: a rebuild publishes a whole table by one selector (a release
// store, an acquire load before the lookup reads the table), and each table has
// a refill count that a lookup reads before and after its probe, so that a probe
// of a table refilled meanwhile is made again.
#pragma once

#include <atomic>
#include <cstdint>

namespace mirevo {

template <class T>
inline T load(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
}

template <class T>
inline void store(T& value, T newValue) {
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

// The release half of a publishing pair: what this thread wrote before is seen
// by the thread whose acquire operation reads this value.
template <class T>
inline void storeRelease(T& value, T newValue) {
    std::atomic_ref<T>(value).store(newValue, std::memory_order_release);
}

// The acquire half: reading what a release store wrote makes everything
// written before that store visible here.
template <class T>
inline T loadAcquire(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_acquire);
}

inline void setBits(std::uint8_t& byte, std::uint8_t mask) {
    std::atomic_ref<std::uint8_t>(byte).fetch_or(mask, std::memory_order_relaxed);
}

inline void clearBits(std::uint8_t& byte, std::uint8_t mask) {
    std::atomic_ref<std::uint8_t>(byte).fetch_and(static_cast<std::uint8_t>(~mask),
                                                  std::memory_order_relaxed);
}

// Adds 1 modulo 256 in one indivisible step.
inline void increment(std::uint8_t& byte) {
    std::atomic_ref<std::uint8_t>(byte).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace mirevo
