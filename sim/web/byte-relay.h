// Carries a connection's bytes both ways between the client and the page's
// file server, for the front door: the client's head, already read, goes
// first. Ends when the server has answered and ended its side, when either
// side fails, when no byte has moved for `idle` (a stalled or idle client
// holds no thread), or when `stop` (a descriptor) becomes readable.
#pragma once

#include <chrono>
#include <string>

namespace sim::web {

void relayBytes(int client, int server, std::string toServer, std::chrono::milliseconds idle, int stop);

}  // namespace sim::web
