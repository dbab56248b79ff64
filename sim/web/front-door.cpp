#include "web/front-door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "web/byte-relay.h"
#include "web/http-answer.h"
#include "web/socket-io.h"
#include "web/websocket-handshake.h"

namespace sim::web {
namespace {

constexpr int kPollMs = 100;
constexpr auto kAnswerTime = std::chrono::seconds(1);  // for a refusal to be written and read

// Small writes (frames, answers) go out at once.
void noDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Answers and closes the connection.
void answerAndEnd(int socket, const std::string& answer) {
    const auto deadline = SocketClock::now() + kAnswerTime;
    if (writeAll(socket, answer, deadline)) endConnection(socket, deadline);
}

}  // namespace

FrontDoor::FrontDoor(const ListenAddress& address) {
    const std::string where = address.host + ":" + std::to_string(address.port);
    const auto fail = [&](const char* why) {
        const std::string text = "cannot listen at " + where + ": " + why;
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error(text);
    };
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET, address.host.c_str(), &at.sin_addr) != 1) fail("not a numeric IPv4 address");
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail(std::strerror(errno));
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a port just left by a run is free
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) fail(std::strerror(errno));
    if (listen(listener_, SOMAXCONN) != 0) fail(std::strerror(errno));
    socklen_t size = sizeof at;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) fail(std::strerror(errno));
    port_ = ntohs(at.sin_port);
    stopping_ = eventfd(0, EFD_CLOEXEC);
    if (stopping_ < 0) fail(std::strerror(errno));
}

FrontDoor::~FrontDoor() {
    stop();
    ::close(stopping_);
}

void FrontDoor::open(std::string webSocketPath, WebSocketHandler handler, int filePort) {
    webSocketPath_ = std::move(webSocketPath);
    handler_ = std::move(handler);
    filePort_ = filePort;
    acceptor_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "web-door");
        accept();
    });
}

void FrontDoor::stop() {
    if (listener_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopping_, &one, sizeof one);  // an eventfd always takes it
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& connection : connections_) connection.thread.join();
    connections_.clear();
    ::close(listener_);
    listener_ = -1;
}

void FrontDoor::accept() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopping_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors, say: the connection waits in the queue; try again shortly, not at once.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) poll(&fds[1], 1, kPollMs);
            continue;
        }
        noDelay(socket);
        connections_.remove_if([](Connection& c) {
            if (!c.done.load(std::memory_order_acquire)) return false;
            c.thread.join();
            return true;
        });
        const auto refusing = static_cast<std::size_t>(
            std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) { return c.refusal; }));
        const bool refusal = connections_.size() - refusing >= kMostConnections;
        if (refusal && refusing >= kMostRefusals) {
            ::close(socket);  // more still: not even told
            continue;
        }
        auto& connection = connections_.emplace_back();
        connection.refusal = refusal;
        try {
            connection.thread = std::thread([this, socket, refusal, &connection] {
                pthread_setname_np(pthread_self(), "web-connection");
                // A refusal has its own thread too: the client's request is read and
                // dropped, or closing would reset the connection before it reads why.
                if (refusal) answerAndEnd(socket, httpAnswer(503, "too many connections to this run's page at once"));
                else serve(socket);
                ::close(socket);
                connection.done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            connections_.pop_back();
            ::close(socket);
        }
    }
}

void FrontDoor::serve(int socket) {
    // The head, up to its blank line; what follows it is the body, or a WebSocket's first frames.
    std::string bytes, more;
    std::size_t end = std::string::npos;
    const auto deadline = SocketClock::now() + kHeadTime;
    while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
        if (bytes.size() > kMostHead) return answerAndEnd(socket, httpAnswer(431, "the request's head is too long"));
        if (SocketClock::now() >= deadline) return;  // a client that sends no request holds no thread
        pollfd fds[2] = {{socket, POLLIN, 0}, {stopping_, POLLIN, 0}};
        if (poll(fds, 2, pollWait(deadline, kPollMs)) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        if (!readSome(socket, more)) return;
        bytes += more;
    }
    if (end > kMostHead) return answerAndEnd(socket, httpAnswer(431, "the request's head is too long"));
    const auto head = parseRequestHead(std::string_view(bytes).substr(0, end));
    if (!head) return answerAndEnd(socket, httpAnswer(400, "not an HTTP/1.1 request"));
    if (head->path == webSocketPath_ && asksForWebSocket(*head)) return handler_(socket, *head, bytes.substr(end + 4));
    relay(socket, std::move(bytes));
}

void FrontDoor::relay(int socket, std::string bytes) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(filePort_));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        if (server >= 0) ::close(server);
        return answerAndEnd(socket, httpAnswer(503, "the page's file server does not answer"));
    }
    noDelay(server);
    relayBytes(socket, server, std::move(bytes), kIdleTime, stopping_);
    ::close(server);
}

}  // namespace sim::web
