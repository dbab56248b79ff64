// State of the radio link: what the communication thread keeps, and its handle.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace mirevo {

// The link's counters in one object, so that a test's reset or snapshot of the
// whole state cannot miss one added later.
struct LinkState {
    std::uint32_t currPacketId;         // packet group of the next exchange; comm thread only
    double numOfPackets;                // exchanges in the current statistics interval
    std::uint8_t stopTransmissionFlag;  // 1 = paused
};
extern LinkState linkState;

inline constexpr auto& currPacketId = linkState.currPacketId;
inline constexpr auto& numOfPackets = linkState.numOfPackets;
inline constexpr auto& stopTransmissionFlag = linkState.stopTransmissionFlag;

extern pthread_t commThread;

// Communication thread, after each exchange: on to the next packet group of the
// registered robots, back to group 0 after the last.
void advancePacketGroup();

inline constexpr std::int64_t kPacketIntervalUs = 4000;  // exchanges start more than this apart
// 5 s. Internal, not exported: tests that link the library's object code
// shorten it to see several intervals in a second or two.
extern std::int64_t statisticsIntervalUs;

}  // namespace mirevo

extern "C" {
// Body of the communication thread: one exchange after another until the link is stopped.
void* CommThread(void* unused);
}
