#include "control/control-socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim::control {
namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A socket at `path` that nobody answers: what a killed run leaves.
bool nobodyListens(const sockaddr_un& address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    close(probe);
    return refused;
}

}  // namespace

int listenAt(const std::string& path, std::string& why) {
    sockaddr_un address;
    if (!addressOf(path, address)) {
        why = "--control: " + path + ": a socket's path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
              " bytes long";
        return -1;
    }
    if (struct stat st{}; lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            why = "--control: " + path + " exists and is not a socket of ours: not replaced";
            return -1;
        }
        if (!nobodyListens(address)) {
            why = "--control: " + path + ": another run listens there";
            return -1;
        }
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::string("--control: socket: ") + std::strerror(errno);
        return -1;
    }
    // Nobody can connect before listen(): the mode is set on the path first.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 4) != 0) {
        why = "--control: " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

void stopListening(int fd, const std::string& path) {
    if (fd < 0) return;
    struct stat there{};
    const bool socketThere = lstat(path.c_str(), &there) == 0 && S_ISSOCK(there.st_mode);
    close(fd);
    if (socketThere) unlink(path.c_str());
}

}  // namespace sim::control
