#include "web/request-guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sim::web {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool loopbackName(const std::string& host) {
    if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"))) return true;
    if (host == "[::1]") return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The value of `name` among `separator`-separated NAME=VALUE pairs (a query, a Cookie header).
std::optional<std::string> pair(const std::string& text, const std::string& name, char separator) {
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        std::string item = text.substr(at, end - at);
        const std::size_t start = item.find_first_not_of(' ');
        item = start == std::string::npos ? "" : item.substr(start);
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

// The query without its token.
std::string withoutToken(const std::string& query) {
    std::string out;
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string item = query.substr(at, end - at);
        if (!item.empty() && item.rfind("token=", 0) != 0) out += (out.empty() ? "" : "&") + item;
        at = end + 1;
    }
    return out;
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

Verdict refuse(int status, std::string message) { return Verdict{status, std::move(message), "", ""}; }

}  // namespace

RequestGuard::RequestGuard(const ListenAddress& address, int port, const std::vector<std::string>& localAddresses,
                           std::string token)
    : port_(port), hosts_(localAddresses), token_(std::move(token)) {
    if (address.host != "0.0.0.0") hosts_.push_back(address.host);
}

bool beyondLoopback(const ListenAddress& address) { return !loopbackName(address.host); }

std::string randomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random numbers for the page's token");
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

std::string RequestGuard::cookieName() const { return "mirevo-sim-token-" + std::to_string(port_); }

bool RequestGuard::hostAllowed(const std::string& header) const {
    const std::string text = lower(header);
    std::string host = text;
    std::optional<std::string> port;
    const std::size_t close = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port ? *port != std::to_string(port_) : port_ != 80) return false;
    return loopbackName(host) || std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

Verdict RequestGuard::check(const Request& request) const {
    if (!request.host || !hostAllowed(*request.host))
        return refuse(403, "this page is served only under its own address (the Host of the request is not this server's)");
    // The page's own origin is the Host it was loaded from; a browser sends no
    // Origin on a same-origin GET of a file, always one on a WebSocket.
    if (request.origin && lower(*request.origin) != "http://" + lower(*request.host))
        return refuse(403, "a page of another origin may not use this run's page");
    if (token_.empty()) return {};
    const auto given = pair(request.query, "token", '&');
    if (given && sameSecret(*given, token_)) {
        if (request.method != "GET" || request.path == "/live") return {};
        // Into the cookie, and out of the address bar.
        const std::string query = withoutToken(request.query);
        std::string location = request.path + (query.empty() ? "" : "?" + query);
        if (!std::all_of(location.begin(), location.end(), [](char c) { return c > ' ' && c < 127; })) location = "/";
        return Verdict{302, "", location,
                       cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"};
    }
    const auto kept = request.cookie ? pair(*request.cookie, cookieName(), ';') : std::nullopt;
    if (!given && kept && sameSecret(*kept, token_)) return {};
    return refuse(403, given ? "wrong token: open the page at the URL mirevo-sim printed, with its token"
                             : "this page needs its token: open it at the URL mirevo-sim printed");
}

}  // namespace sim::web
