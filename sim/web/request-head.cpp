#include "web/request-head.h"

#include <algorithm>
#include <cctype>

namespace sim::web {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool tokenChars(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c > ' ' && c < 127 && c != ':' && c != '(' && c != ')' && c != '"' && c != '/';
    });
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

bool RequestHead::lists(std::string_view name, std::string_view token) const {
    const std::string wanted = lower(token);
    for (const auto& [key, value] : headers) {
        if (key != name) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (lower(trimmed(rest.substr(0, comma))) == wanted) return true;
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return false;
}

std::optional<RequestHead> parseRequestHead(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
    if (lines.empty()) return std::nullopt;

    // METHOD SP TARGET SP HTTP/1.x
    const std::string_view line = lines.front();
    const std::size_t first = line.find(' '), second = line.rfind(' ');
    if (first == std::string_view::npos || second == first) return std::nullopt;
    const std::string_view version = line.substr(second + 1), target = line.substr(first + 1, second - first - 1);
    RequestHead head;
    head.method = std::string(line.substr(0, first));
    if (!tokenChars(head.method) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return std::nullopt;
    if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos) return std::nullopt;
    const std::size_t mark = target.find('?');
    head.path = std::string(target.substr(0, mark));
    if (mark != std::string_view::npos) head.query = std::string(target.substr(mark + 1));

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        // A folded line or a name with blanks is refused, as RFC 9112 asks.
        if (colon == std::string_view::npos || !tokenChars(lines[i].substr(0, colon))) return std::nullopt;
        head.headers.emplace_back(lower(lines[i].substr(0, colon)), std::string(trimmed(lines[i].substr(colon + 1))));
    }
    return head;
}

}  // namespace sim::web
