#include "scripted-transport.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "usb-comm/usb-comm.h"

namespace scripted {
namespace {

struct State {
    std::mutex mutex;
    std::vector<Packet> sent;
    std::vector<int> lengths;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::vector<std::chrono::steady_clock::time_point> receiveEnds;
    std::chrono::microseconds receiveDelay{0};
    std::deque<Reply> replies;
    std::function<void(const Packet&)> observer;
    int sendResult = 0;
    int opens = 0;
    int closes = 0;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sent.clear();
    s.lengths.clear();
    s.times.clear();
    s.receiveEnds.clear();
    s.receiveDelay = std::chrono::microseconds(0);
    s.replies.clear();
    s.observer = nullptr;
    s.sendResult = 0;
    s.opens = s.closes = 0;
}

void setSendResult(int result) {
    std::lock_guard lock(state().mutex);
    state().sendResult = result;
}

void queueReply(const Reply& reply) {
    std::lock_guard lock(state().mutex);
    state().replies.push_back(reply);
}

void setReceiveDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(state().mutex);
    state().receiveDelay = delay;
}

std::vector<std::chrono::steady_clock::time_point> sendTimes() {
    std::lock_guard lock(state().mutex);
    return state().times;
}

void observeSends(std::function<void(const Packet&)> observer) {
    std::lock_guard lock(state().mutex);
    state().observer = std::move(observer);
}

std::vector<Packet> sentPackets() {
    std::lock_guard lock(state().mutex);
    return state().sent;
}

std::vector<std::chrono::steady_clock::time_point> receiveEndTimes() {
    std::lock_guard lock(state().mutex);
    return state().receiveEnds;
}

std::vector<int> sentLengths() {
    std::lock_guard lock(state().mutex);
    return state().lengths;
}

int openCount() {
    std::lock_guard lock(state().mutex);
    return state().opens;
}

int closeCount() {
    std::lock_guard lock(state().mutex);
    return state().closes;
}

Reply replyWithTypes(std::array<std::uint8_t, 4> types) {
    Reply reply;
    // Slots are 16 bytes and the type is the first byte of each: {3, 0, 3, 3} goes to bytes 0, 16,
    // 32 and 48, and the rest stay 0.
    for (int k = 0; k < 4; ++k) reply.bytes[16 * k] = types[k];
    return reply;
}

}  // namespace scripted

extern "C" {

int openCommunication(void) {
    std::lock_guard lock(scripted::state().mutex);
    ++scripted::state().opens;
    return 0;
}

void closeCommunication(void) {
    std::lock_guard lock(scripted::state().mutex);
    ++scripted::state().closes;
}

int usb_send(unsigned char* packet, int length) {
    // Read before the lock, so a wait for the mutex does not count into the send time.
    const auto now = std::chrono::steady_clock::now();
    scripted::State& s = scripted::state();
    std::lock_guard lock(s.mutex);
    scripted::Packet copy;
    // Copies 64 bytes whatever length says, so the caller's buffer must hold that many; length is
    // only recorded.
    std::memcpy(copy.data(), packet, copy.size());
    if (s.observer) {
        // Runs with the mutex held, so an observer must not call a scripted function that locks it
        // again.
        s.observer(copy);
        return s.sendResult;
    }
    s.times.push_back(now);
    s.sent.push_back(copy);
    s.lengths.push_back(length);
    // A failing result does not keep the packet out of the record.
    return s.sendResult;
}

int usb_receive(unsigned char* packet, int length) {
    scripted::State& s = scripted::state();
    std::chrono::microseconds delay;
    {
        std::lock_guard lock(s.mutex);
        delay = s.receiveDelay;
    }
    // Sleeps without the mutex, so sends and test calls go on during a slow receive.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard lock(s.mutex);
    s.receiveEnds.push_back(std::chrono::steady_clock::now());
    if (s.replies.empty()) return 0;
    const scripted::Reply reply = s.replies.front();
    s.replies.pop_front();
    // With delivered 20 and length 64, 20 bytes are copied and the other 44 stay as they were. The
    // result is set apart from this, so a test can pair a short delivery with success.
    const int n = reply.delivered < length ? reply.delivered : length;
    std::memcpy(packet, reply.bytes.data(), static_cast<std::size_t>(n));
    return reply.result;
}

}  // extern "C"

// No dongle to lose or to cut short here.
namespace mirevo::usb {
void keepConnected() {}
void abortTransfers() {}
}  // namespace mirevo::usb
