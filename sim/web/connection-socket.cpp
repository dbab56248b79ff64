#include "web/connection-socket.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace sim::web {

int connectionSocket(const mg_request_info& request) {
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = readdir(open)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || peer.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) continue;
        // A connection is one in the whole process: its two ends name it.
        if (ntohs(local.sin_port) == request.server_port && ntohs(peer.sin_port) == request.remote_port &&
            std::strcmp(text, request.remote_addr) == 0) {
            found = fd;
            break;
        }
    }
    closedir(open);
    return found;
}

}  // namespace sim::web
