#include "web/listen-address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace sim::web {
namespace {

// The canonical text of a numeric address, or nullopt when it is not one.
std::optional<std::string> canonical(const std::string& host) {
    char text[INET6_ADDRSTRLEN];
    in_addr v4{};
    // inet_pton does no name lookup and takes only full dotted quads, so a host name or "127.1"
    // falls through to nullopt.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, text, sizeof text);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::nullopt;
}

std::optional<int> port(const std::string& text) {
    // These checks keep std::stoi from throwing: five digits are at most 99999, which fits an int.
    // "70000" passes here and fails the range check below.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(text);
    return value <= 65535 ? std::optional<int>(value) : std::nullopt;
}

std::string list(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses) out += (out.empty() ? "" : ", ") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
    return out;
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& text, const std::vector<std::string>& localAddresses,
                                                std::string& why) {
    const std::string usage = "--web takes [ADDR:]PORT, a port 0..65535 (0: any free port) after an optional "
                              "numeric address of this machine, not \"" + text + "\"";
    auto refuse = [&why, &usage] {
        why = usage;
        return std::nullopt;
    };
    ListenAddress address;
    std::string host, portText = text;
    if (!text.empty() && text.front() == '[') {  // [IPv6]:PORT
        const auto close = text.find("]:");
        if (close == std::string::npos) return refuse();
        // "[::1]:8080" has its "]:" at index 4, which gives the host "::1" and the port text
        // "8080".
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
        if (host.find(':') == std::string::npos) return refuse();
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // The split was at the last colon, so a colon still in the host means IPv6 without
        // brackets, as in "::1:80".
        if (host.empty() || host.find(':') != std::string::npos) return refuse();
    }
    const auto number = port(portText);
    if (!number) return refuse();
    address.port = *number;
    if (host.empty()) return address;
    if (host == "localhost") host = "127.0.0.1";
    const auto numeric = canonical(host);
    if (!numeric) return refuse();
    if (numeric->find(':') != std::string::npos) {
        why = "--web: the page is served on IPv4 only; give 0.0.0.0 or one of " + list(localAddresses);
        return std::nullopt;
    }
    address.host = *numeric;
    const bool wildcard = address.host == "0.0.0.0";
    if (!wildcard && std::find(localAddresses.begin(), localAddresses.end(), address.host) == localAddresses.end()) {
        why = "--web: " + host + " is not an address of this machine; give one of " + list(localAddresses) +
              ", or 0.0.0.0 to listen on all of them";
        return std::nullopt;
    }
    return address;
}

std::vector<std::string> localAddresses() {
    std::vector<std::string> out;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return {"127.0.0.1"};
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN];
        const void* raw = nullptr;
        if (i->ifa_addr->sa_family != AF_INET) continue;  // the page's listener is IPv4 only
        raw = &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if (inet_ntop(AF_INET, raw, text, sizeof text) == nullptr) continue;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    freeifaddrs(interfaces);
    return out;
}

}  // namespace sim::web
