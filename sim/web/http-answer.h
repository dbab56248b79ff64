// A short answer of the page's server that ends its connection: the status
// line, `extraHeaders` (each ending in CRLF) and `message` as plain text.
// Written whole by us because civetweb's own error page leaves out the status
// line on a WebSocket's request, and because the front door answers before
// civetweb sees a request.
#pragma once

#include <string>

namespace sim::web {

std::string httpAnswer(int status, const std::string& message, const std::string& extraHeaders = "");

}  // namespace sim::web
