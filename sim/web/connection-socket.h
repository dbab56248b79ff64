// The socket of one of civetweb's connections. civetweb reads a WebSocket's
// frames without checking them as RFC 6455 asks (an unmasked frame from a
// client is taken), so once it has made the handshake the tab's connection is
// run by code of ours on that socket, on civetweb's thread for it, which does
// nothing else with the socket until the handler returns.
#pragma once

struct mg_request_info;

namespace sim::web {

// The descriptor of the TCP socket from the request's client (its address and
// port) to the server's port; -1 when there is none.
int connectionSocket(const mg_request_info& request);

}  // namespace sim::web
