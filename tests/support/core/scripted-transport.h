// A transport for tests of the transfer cycle without hardware: it provides the
// library's usb_send/usb_receive/openCommunication/closeCommunication, records
// every command packet and hands back scripted replies.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace scripted {

using Packet = std::array<std::uint8_t, 64>;

struct Reply {
    Packet bytes{};
    int result = 0;      // what usb_receive returns
    int delivered = 64;  // how many leading bytes reach the caller's buffer
};

// Forgets recorded packets and queued replies; sends succeed again.
void reset();
// Result of every following usb_send.
void setSendResult(int result);
// Replies are used in order; once they run out, reads deliver nothing and succeed.
void queueReply(const Reply& reply);
// Every usb_receive first sleeps this long, like a slow radio.
void setReceiveDelay(std::chrono::microseconds delay);
// From now on every sent packet goes to `observer` (on the sending thread)
// instead of being recorded, for runs too long to keep every packet.
void observeSends(std::function<void(const Packet&)> observer);
std::vector<Packet> sentPackets();
// When each usb_send was called.
std::vector<std::chrono::steady_clock::time_point> sendTimes();
// When each usb_receive returned.
std::vector<std::chrono::steady_clock::time_point> receiveEndTimes();
std::vector<int> sentLengths();
int openCount();
int closeCount();

// A reply packet with `type` in every slot listed and 0 (missed) elsewhere.
Reply replyWithTypes(std::array<std::uint8_t, 4> types);

}  // namespace scripted
