// The head of an HTTP/1.x request as the front door reads it: enough to tell
// the page's WebSocket from everything else, and to check it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim::web {

struct RequestHead {
    std::string method;
    std::string path, query;  // the target, split at its first '?' (query without it)
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed, in order

    // The first header of that (lower-case) name.
    std::optional<std::string> header(std::string_view name) const;
    // Whether a comma-separated header of that name lists `token` (case aside), as Connection: Upgrade.
    bool lists(std::string_view name, std::string_view token) const;
};

// The head's text, from the request line up to (without) the blank line that
// ends it; nullopt when it is not a request of HTTP/1.0 or 1.1.
std::optional<RequestHead> parseRequestHead(std::string_view text);

}  // namespace sim::web
