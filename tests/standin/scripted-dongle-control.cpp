/*
 * Forwards each C call to the one shared dongle object, turning ints into bools and raw byte
 * arrays into the fixed-size types used behind it. Nothing is stored here; locking is left to the
 * dongle.
 */
#include "scripted-dongle-control.h"

#include <algorithm>
#include <chrono>

#include "scripted-dongle.h"

using standin::dongle;

extern "C" {

void scriptedDongleReset(void) { dongle().reset(); }

void scriptedDongleSetPlugged(int plugged) { dongle().setPlugged(plugged != 0); }

void scriptedDongleHoldReplies(int hold) { dongle().holdReplies(hold != 0); }

void scriptedDongleAnswerAlways(uint16_t address, const uint8_t slot[16]) {
    sim::ReplySlot reply{};
    std::copy(slot, slot + reply.size(), reply.begin());
    dongle().robots().answerAlways(address, reply);
}

size_t scriptedDongleCommandCount(void) { return dongle().commandCount(); }

int scriptedDongleCommandPacket(size_t index, uint8_t packet[64], int64_t* arrivalUs) {
    // A copy of the whole recording, so the index is checked against the same list it then reads,
    // even while another thread sends. With 3 packets recorded, index 3 gives -1 and leaves both
    // outputs untouched.
    const auto packets = dongle().commandPackets();
    if (index >= packets.size()) return -1;
    std::copy(packets[index].bytes.begin(), packets[index].bytes.end(), packet);
    *arrivalUs = std::chrono::duration_cast<std::chrono::microseconds>(packets[index].time.time_since_epoch()).count();
    return 0;
}

int scriptedDongleClaimCount(void) { return dongle().claimCount(); }

int scriptedDongleOpenHandles(void) { return dongle().openHandles(); }

}  // extern "C"
