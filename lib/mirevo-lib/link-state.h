// State of the radio link: what the communication thread keeps, and its handle.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace mirevo {

inline constexpr std::int64_t kPacketIntervalUs = 4000;  // exchanges start more than this apart

// The link's counters in one object, part of the library's context.
struct LinkState {
    std::uint32_t currPacketId;         // packet group of the next exchange; comm thread only
    double numOfPackets;                // exchanges in the current statistics interval
    std::uint8_t stopTransmissionFlag;  // 1 = paused
    pthread_t commThread;               // written before the thread runs, read after
    // 5 s. Internal, not exported: tests that link the library's object code
    // shorten it to see several intervals in a second or two.
    std::int64_t statisticsIntervalUs = 5000000;
};

// Communication thread, after each exchange: on to the next packet group of the
// registered robots, back to group 0 after the last.
void advancePacketGroup();

}  // namespace mirevo

extern "C" {
// Body of the communication thread: one exchange after another until the link is stopped.
void* CommThread(void* unused);
}
