#include "web/connection-socket.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace sim::web {
namespace {

// Descriptors looked at, at most: the connection's is among the first few of a
// process that has not opened thousands of files.
constexpr rlim_t kMostDescriptors = 65536;

}  // namespace

int connectionSocket(const mg_request_info& request) {
    // Each descriptor is asked for its ends alone: listing /proc/self/fd, or
    // anything else that touches descriptors of other threads' (the launcher's
    // pipes as they are made), would race with them.
    rlimit limit{};
    const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, kMostDescriptors) : 1024;
    for (int fd = 0; static_cast<rlim_t>(fd) < most; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET) continue;
        if (ntohs(local.sin_port) != request.server_port) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || peer.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) continue;
        // A connection is one in the whole process: its two ends name it.
        if (ntohs(peer.sin_port) == request.remote_port && std::strcmp(text, request.remote_addr) == 0) return fd;
    }
    return -1;
}

}  // namespace sim::web
