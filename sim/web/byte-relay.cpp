#include "web/byte-relay.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "web/socket-io.h"

namespace sim::web {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// One way of the relay: bytes read from `from` wait in `buffer` until `to` takes them.
struct Way {
    int from, to;
    std::string buffer;
    bool ended = false;  // `from` has ended its side
    bool done() const { return ended && buffer.empty(); }
};

// Moves what it can without waiting; false when a side failed.
bool move(Way& way, short fromEvents, short toEvents, bool& moved) {
    if (way.buffer.empty() && !way.ended && (fromEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char bytes[kChunk];
        const ssize_t n = ::recv(way.from, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            way.buffer.assign(bytes, static_cast<std::size_t>(n));
            moved = true;
        } else if (n == 0) {
            way.ended = true;
            shutdown(way.to, SHUT_WR);  // passes the end on
            moved = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
    }
    if (!way.buffer.empty() && (toEvents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const ssize_t n = ::send(way.to, way.buffer.data(), way.buffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            way.buffer.erase(0, static_cast<std::size_t>(n));
            moved = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
    }
    return true;
}

short wanted(const Way& way, bool asSource) {
    if (asSource) return way.buffer.empty() && !way.ended ? POLLIN : 0;
    return way.buffer.empty() ? 0 : POLLOUT;
}

}  // namespace

void relayBytes(int client, int server, std::string toServer, std::chrono::milliseconds idle, int stop) {
    Way up{client, server, std::move(toServer)}, down{server, client, {}};
    auto lastMoved = SocketClock::now();
    while (!down.done()) {
        if (SocketClock::now() >= lastMoved + idle) return;
        const short fromClient = static_cast<short>(wanted(up, true) | wanted(down, false));
        const short fromServer = static_cast<short>(wanted(down, true) | wanted(up, false));
        // A side nothing is wanted of is left out: its hang-up would wake the poll at once, again and again.
        pollfd fds[3] = {{fromClient != 0 ? client : -1, fromClient, 0},
                         {fromServer != 0 ? server : -1, fromServer, 0},
                         {stop, POLLIN, 0}};
        if (poll(fds, 3, pollWait(lastMoved + idle, 1000)) < 0 && errno != EINTR) return;
        if (fds[2].revents != 0) return;
        bool moved = false;
        if (!move(up, fds[0].revents, fds[1].revents, moved) || !move(down, fds[1].revents, fds[0].revents, moved)) return;
        if (moved) lastMoved = SocketClock::now();
    }
    endConnection(client, SocketClock::now() + std::chrono::seconds(1));
}

}  // namespace sim::web
