// One open tab of the page: its WebSocket, run on the connection's socket once
// the handshake is made. The thread that calls run() reads what the tab sends
// (its commands, its answers to pings); a sender thread of the tab's own writes
// the newest frame offered when the last write is done, so a slow tab skips
// frames. The sender pings the tab every second, paused run or not: a tab that
// has answered no ping for 5 s, or has not taken a write in 5 s, has stopped
// reading and is dropped, so that it holds no thread of the server's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/socket-io.h"
#include "web/websocket-frames.h"

namespace sim::web {

class TabConnection {
  public:
    using Clock = SocketClock;
    static constexpr auto kPingEvery = std::chrono::seconds(1);
    static constexpr auto kMostUnread = std::chrono::seconds(5);

    // `socket` is borrowed: it stays open until run() has returned. `pending`:
    // what the tab sent after its handshake and was read with it. The greeting
    // is the first message sent; `onMessage` hears each text message.
    TabConnection(int socket, std::string pending, std::string greeting,
                  std::function<void(const std::string&)> onMessage);
    ~TabConnection();
    TabConnection(const TabConnection&) = delete;
    TabConnection& operator=(const TabConnection&) = delete;

    // Until the tab has gone, been dropped or closed by close(); returns with its sender ended.
    void run();
    // The latest frame; one not yet sent is dropped. Returns at once.
    void offer(std::shared_ptr<const std::string> frame);
    // Sends what is offered and then closes the WebSocket; returns at once.
    void close(CloseCode code, std::string reason);
    // Nothing left to send: the last frame offered is out (or could not be written).
    bool idle() const;

  private:
    void send();
    bool write(const std::string& bytes, Clock::time_point deadline);
    Clock::time_point readDeadline() const;  // with mutex_ held: when the tab counts as stalled
    void heard(const ClientMessage& message, bool& ended, std::string& lastWords);

    const int socket_;
    const std::function<void(const std::string&)> onMessage_;
    std::string pending_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const std::string> next_;
    bool greeted_ = false, writing_ = false, closing_ = false, ended_ = false, closeSent_ = false;
    CloseCode closeCode_ = CloseCode::kNormal;
    std::string closeReason_;
    Clock::time_point closeSentAt_{};
    std::uint64_t pings_ = 0;
    std::deque<std::pair<std::uint64_t, Clock::time_point>> unanswered_;  // pings sent, oldest first
    std::mutex writeMutex_;  // one frame at a time on the socket
    std::thread sender_;
};

// Answers a tab that cannot be taken: the WebSocket is closed at once with
// `code` and `reason`, for the page to show. Waits at most a second for the tab.
void refuseTab(int socket, CloseCode code, const std::string& reason);

}  // namespace sim::web
