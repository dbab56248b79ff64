// Where the live page listens: mirevo-sim --web [ADDR:]PORT. Without ADDR it is
// 127.0.0.1, so that nothing outside this machine reaches the page unless the
// user asks for it; an ADDR must be one of this machine's own addresses, or a
// wildcard (0.0.0.0, [::]) given on purpose.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim::web {

struct ListenAddress {
    std::string host = "127.0.0.1";  // numeric IPv4
    int port = 0;                    // 0: a free port chosen when the server starts
};

// Reads [ADDR:]PORT; ADDR is numeric IPv4, [IPv6] or localhost. nullopt with
// the reason in `why` for anything else, for an IPv6 address (the server
// listens on IPv4 only) or for an address that none of `localAddresses` (this
// machine's, see below) has.
std::optional<ListenAddress> parseListenAddress(const std::string& text, const std::vector<std::string>& localAddresses,
                                                std::string& why);

// The numeric IPv4 addresses of this machine's network interfaces.
std::vector<std::string> localAddresses();

}  // namespace sim::web
