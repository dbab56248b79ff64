// Sending one complete set of commands to a single robot and waiting for its
// acknowledgement: the robot's message state reaching 3.
#include <algorithm>
#include <chrono>
#include <thread>

#include "mirevo-lib/address-index.h"
#include "mirevo-lib/commands.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"

using namespace mirevo;

namespace {

constexpr std::uint8_t kDelivered = 3;
// Acknowledgements come with exchanges 4 ms apart: testing every millisecond is
// soon enough and leaves the processor to others.
constexpr std::uint32_t kPollIntervalUs = 1000;

}  // namespace

extern "C" {

void resetMessageIsSentFlag(int32_t address) {
    const int id = getIdFromAddress(address);
    // Release: the commands written before the reset go out with every packet
    // encoded after the transfer cycle has seen it (see shared-access.h).
    if (id >= 0) storeRelease(table().lastMessageSentFlag[id], std::uint8_t{0});
}

int8_t messageIsSent(int32_t address) {
    const int id = getIdFromAddress(address);
    if (id < 0) return -1;
    return load(table().lastMessageSentFlag[id]) == kDelivered ? 1 : 0;
}

int32_t waitForUpdate(int32_t address, uint32_t timeoutUs) {
    using Clock = std::chrono::steady_clock;  // a wall-clock jump must not end the wait
    const Clock::time_point start = Clock::now();
    if (getIdFromAddress(address) < 0) return 1;  // an unregistered robot never acknowledges
    resetMessageIsSentFlag(address);
    for (;;) {
        // Only 1 is an acknowledgement; -1 means the robot was unregistered meanwhile.
        if (messageIsSent(address) == 1) return 0;
        const auto elapsed = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        if (elapsed > timeoutUs) return 1;
        const std::uint32_t untilTimeout = timeoutUs - elapsed + 1;
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(kPollIntervalUs, untilTimeout)));
    }
}

int32_t sendMessageToRobot(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                           const uint8_t* flags, int8_t left, int8_t right, uint8_t leds,
                           uint32_t timeoutUs) {
    stopTransferData();
    {
        std::lock_guard lock(registrationMutex());
        store(table().currNumRobots, std::uint32_t{1});
        store(table().robotAddress[0], address);
        indexAddresses();
    }
    storeCommandFields(0, red, green, blue, flags, left, right, leds);
    resumeTransferData();
    return waitForUpdate(address, timeoutUs);
}

}  // extern "C"
