#include "web/socket-io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace sim::web {
namespace {

constexpr int kPollMs = 100;

}  // namespace

int pollWait(SocketClock::time_point deadline, int most) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now());
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, most));
}

bool writeAll(int socket, const std::string& bytes, SocketClock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (SocketClock::now() >= deadline) return false;
        pollfd fd{socket, POLLOUT, 0};
        poll(&fd, 1, pollWait(deadline, kPollMs));
        if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    return true;
}

bool readSome(int socket, std::string& into) {
    char buffer[4096];
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        into.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }
    into.clear();
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

void endConnection(int socket, SocketClock::time_point deadline) {
    shutdown(socket, SHUT_WR);
    std::string bytes;
    while (SocketClock::now() < deadline) {
        pollfd fd{socket, POLLIN, 0};
        if (poll(&fd, 1, pollWait(deadline, kPollMs)) > 0 && !readSome(socket, bytes)) break;  // its end
    }
    shutdown(socket, SHUT_RDWR);
}

}  // namespace sim::web
