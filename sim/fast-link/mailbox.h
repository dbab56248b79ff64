// The fast link's shared memory: a file the launcher makes and names in the
// program's environment, mapped by both. One exchange at a time: the program
// writes `command` and bumps `request`; the launcher writes `reply` and sets
// `answered` to the request it answers. Plain atomics, lock-free across
// processes; futex words wake.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim::fastlink {

// The environment variable that names the mailbox's file for the program.
inline constexpr const char* kMailboxVariable = "MIREVO_SIM_FAST_LINK";

struct alignas(64) Mailbox {
    std::atomic<std::uint32_t> enabled{0};
    std::atomic<std::uint32_t> request{0};   // futex word of the launcher
    std::atomic<std::uint32_t> answered{0};  // futex word of the program
    std::uint8_t command[64] = {};
    std::uint8_t reply[64] = {};
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace sim::fastlink
