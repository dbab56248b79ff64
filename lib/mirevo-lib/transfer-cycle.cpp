#include "mirevo-lib/transfer-cycle.h"

#include <atomic>
#include <cstdio>

#include "mirevo-lib/library-context.h"
#include "log/log-lines.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"
#include "usb-comm/usb-comm.h"

using namespace mirevo;

namespace {

// 0 -> 1 -> 2 on every command packet written; indivisible against the application's reset.
// Acquire: the advance that reads a reset pairs with its release store, so the
// next packets are encoded from the commands written before the reset.
void advanceOnSend(std::uint8_t& state) {
    std::atomic_ref<std::uint8_t> ref(state);
    std::uint8_t current = ref.load(std::memory_order_relaxed);
    while (current < 2 &&
           !ref.compare_exchange_weak(current, static_cast<std::uint8_t>(current + 1),
                                      std::memory_order_acquire, std::memory_order_relaxed)) {
    }
}

// 2 -> 3 when the robot answers; any other state stays.
void advanceOnReply(std::uint8_t& state) {
    std::uint8_t expected = 2;
    std::atomic_ref<std::uint8_t>(state).compare_exchange_strong(expected, 3,
                                                                  std::memory_order_relaxed);
}

// Clears a calibration request bit once its counter shows three packets. A new
// request can land between the test and the clear (counter back to 0, bit set):
// the counter is read again after the clear and the bit put back, so a request
// is never withdrawn before it has gone out.
void withdrawRequest(std::uint8_t& counter, std::uint8_t& flags, std::uint8_t bit) {
    if (load(counter) <= 2) return;
    clearBits(flags, bit);
    if (load(counter) <= 2) setBits(flags, bit);
}

}  // namespace

extern "C" void transferData(void) {
    const int first = 4 * static_cast<int>(load(linkState().currPacketId));

    for (int k = 0; k < kSlotsPerPacket; ++k) encodeSlot(packets().TX_buffer, k, first + k);

    if (usb_send(packets().TX_buffer, kCommandContentLength) < 0) logLine(MIREVO_LOG_ERROR, stdout, "send error!");

    for (int k = 0; k < kSlotsPerPacket; ++k) advanceOnSend(table().lastMessageSentFlag[first + k]);
    for (int k = 0; k < kSlotsPerPacket; ++k) increment(table().calibrationSent[first + k]);
    for (int k = 0; k < kSlotsPerPacket; ++k) increment(table().calibrateOdomSent[first + k]);

    // A slot the dongle leaves unwritten must read as a missed reply.
    for (int k = 0; k < kSlotsPerPacket; ++k) packets().RX_buffer[kReplySlotSize * k] = 0;

    if (usb_receive(packets().RX_buffer, kPacketSize) < 0) logLine(MIREVO_LOG_ERROR, stdout, "receive error!");

    for (int k = 0; k < kSlotsPerPacket; ++k) {
        const int r = first + k;
        if (packets().RX_buffer[kReplySlotSize * k] < kFirstReplyType) {
            store(table().numOfErrors[r], load(table().numOfErrors[r]) + 1.0);
            continue;
        }
        advanceOnReply(table().lastMessageSentFlag[r]);
        decodeSlot(packets().RX_buffer, k, r);
    }

    for (int k = 0; k < kSlotsPerPacket; ++k)
        withdrawRequest(table().calibrationSent[first + k], table().flagsTX[2 * (first + k)], kCalibrateSensors);
    for (int k = 0; k < kSlotsPerPacket; ++k)
        withdrawRequest(table().calibrateOdomSent[first + k], table().flagsTX[2 * (first + k) + 1], kCalibrateOdometry);
}
