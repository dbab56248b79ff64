// State of the radio link: what the communication thread keeps, and its handle.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace mirevo {

extern std::uint32_t currPacketId;         // packet group of the next exchange; comm thread only
extern double numOfPackets;                // exchanges in the current statistics interval
extern std::uint8_t stopTransmissionFlag;  // 1 = paused
extern pthread_t commThread;

inline constexpr std::int64_t kPacketIntervalUs = 4000;       // exchanges start more than this apart
inline constexpr std::int64_t kStatisticsIntervalUs = 5000000;

}  // namespace mirevo

extern "C" {
// Body of the communication thread: one exchange after another until the link is stopped.
void* CommThread(void* unused);
}
