// Every value that the application's thread and the communication thread both
// touch goes through these helpers: one relaxed atomic access per value, so
// neither thread ever sees a torn value, nothing is ordered more than needed and
// no thread waits for the other.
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
