// Reading and writing a connection's socket within a deadline, for the code
// that runs the page's connections itself (the front door, the relay to the
// file server, the tabs): no call blocks past its deadline, whatever the
// client does, and none raises SIGPIPE.
#pragma once

#include <chrono>
#include <string>

namespace sim::web {

using SocketClock = std::chrono::steady_clock;

// Writes all of `bytes` before `deadline`; false when the socket would take no more in time, or failed.
bool writeAll(int socket, const std::string& bytes, SocketClock::time_point deadline);
// Reads what has come, into `into` (replaced); false at the end of the
// connection or on an error, true with `into` empty when nothing has come yet.
bool readSome(int socket, std::string& into);
// Ends our side at once and then reads and drops what the peer still sends
// until it ends its side too, or until `deadline`. A socket closed with bytes
// unread is reset, and a reset can take our last bytes from the peer before
// it has read them, or fail the peer's own writes.
void endConnection(int socket, SocketClock::time_point deadline);
// Milliseconds to wait in one poll() for `deadline`: at most `most`, and 0 once it has passed.
int pollWait(SocketClock::time_point deadline, int most);

}  // namespace sim::web
