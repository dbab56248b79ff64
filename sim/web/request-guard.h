// Who may read and drive the page: every request is checked before it is
// served. Its Host must name this server (the printed URL's host, one of the
// machine's addresses or a loopback name, with the port listened on), so that
// a DNS name rebound to this machine reaches nothing; a request from a page of
// another origin is refused (the WebSocket above all, which browsers let any
// page open); and where the page is served beyond loopback, a request must
// carry the run's random token, in the printed URL's query or in the cookie
// the first such request sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/listen-address.h"

namespace sim::web {

struct Request {
    std::string method, path, query;  // query: without the '?'
    std::optional<std::string> host, origin, cookie;  // the headers, when sent
};

struct Verdict {
    int status = 0;        // 0: serve it; else the HTTP status to answer with
    std::string message;   // why, for the answer's body
    std::string location;  // a redirect (302): where to
    std::string setCookie;  // with the redirect
};

class RequestGuard {
  public:
    // `port`: the one listened on; `token`: empty when none is asked for.
    RequestGuard(const ListenAddress& address, int port, const std::vector<std::string>& localAddresses,
                 std::string token);
    Verdict check(const Request& request) const;
    const std::string& token() const { return token_; }
    std::string cookieName() const;

  private:
    bool hostAllowed(const std::string& host) const;  // HOST[:PORT] as a Host header has it

    int port_;
    std::vector<std::string> hosts_;
    std::string token_;
};

// Whether the page at `address` can be reached from beyond this machine (and so asks for a token).
bool beyondLoopback(const ListenAddress& address);
// 128 random bits as 32 hex digits.
std::string randomToken();

}  // namespace sim::web
