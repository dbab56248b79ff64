// The supervisor's socket (--control PATH): a Unix stream socket that only its
// owner may reach (mode 0600), made at PATH for the run and removed after it.
#pragma once

#include <string>

namespace sim::control {

// Listens at `path`; -1, with why, for a path that exists and is not a socket
// of ours that nothing listens on (that one, left by a killed run, is replaced).
int listenAt(const std::string& path, std::string& why);
// Closes the socket and removes its path, if the path is still the socket made there.
void stopListening(int fd, const std::string& path);

}  // namespace sim::control
