// The server's side of a WebSocket's opening handshake (RFC 6455 section 4.2).
#pragma once

#include <string>
#include <string_view>

#include "web/request-head.h"

namespace sim::web {

// Whether the request asks to become a WebSocket (Upgrade: websocket).
bool asksForWebSocket(const RequestHead& head);
// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string acceptKey(std::string_view key);
// The whole answer to a request that asks for a WebSocket: 101 Switching
// Protocols, or 400 (426 for another version) when the request's handshake is not valid.
std::string handshakeAnswer(const RequestHead& head, bool& accepted);

}  // namespace sim::web
