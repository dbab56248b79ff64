// Where the page's connections come in: our own listener on the user's
// address and port. It takes each connection on a thread of its own (at most
// kMostConnections at once; up to kMostRefusals more are told so, any beyond
// them closed at once), reads the head of
// its first request (bounded in size and time) and then either hands the
// connection to the WebSocket handler, when it asks for the page's WebSocket,
// or relays its bytes both ways to the file server (civetweb on a loopback
// port of its own). So the socket a tab's frames are read from is one we
// accepted and own, and every file request still passes civetweb's checks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <thread>

#include "web/listen-address.h"
#include "web/request-head.h"

namespace sim::web {

class FrontDoor {
  public:
    static constexpr std::size_t kMostConnections = 64;
    static constexpr std::size_t kMostRefusals = 16;  // connections beyond the others, being told so
    static constexpr std::size_t kMostHead = 16 * 1024;
    static constexpr auto kHeadTime = std::chrono::seconds(5);  // for a whole head; then the connection is closed
    static constexpr auto kIdleTime = std::chrono::seconds(5);  // a relay that moves no byte for this long ends

    // Runs a connection that asks for the WebSocket, on its thread; `pending`
    // is what came after the head. The connection is closed when it returns.
    using WebSocketHandler = std::function<void(int socket, const RequestHead& head, std::string pending)>;

    // Listens at `address` (port 0: a free one); connections wait until open().
    // Throws std::runtime_error "cannot listen at HOST:PORT: why".
    explicit FrontDoor(const ListenAddress& address);
    // stop()
    ~FrontDoor();
    FrontDoor(const FrontDoor&) = delete;
    FrontDoor& operator=(const FrontDoor&) = delete;

    int port() const { return port_; }
    // Starts taking connections: a WebSocket's at `webSocketPath` goes to
    // `handler`, every other connection to the file server at 127.0.0.1:`filePort`.
    void open(std::string webSocketPath, WebSocketHandler handler, int filePort);
    // Stops listening, ends heads being read and relays, and waits for every
    // connection's thread (a handler must return on its own).
    void stop();

  private:
    struct Connection {
        std::thread thread;
        bool refusal = false;  // told that there are too many
        std::atomic<bool> done{false};
    };
    void accept();
    void serve(int socket);
    void relay(int socket, std::string bytes);

    int listener_ = -1;
    int stopping_ = -1;  // an eventfd, readable once stop() has begun
    int port_ = 0;
    int filePort_ = 0;
    std::string webSocketPath_;
    WebSocketHandler handler_;
    std::list<Connection> connections_;  // the acceptor's alone until it has ended
    std::thread acceptor_;
};

}  // namespace sim::web
