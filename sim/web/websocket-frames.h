// WebSocket framing (RFC 6455) for the server's side: the frames a tab sends
// are taken apart and checked (masked, no reserved bits, known opcodes,
// control frames short and whole, fragments assembled into one message, text
// in UTF-8, messages no longer than a bound), and the server's frames made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::web {

enum class Opcode : std::uint8_t { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xa };

// Close codes the server sends.
enum class CloseCode : std::uint16_t {
    kNormal = 1000,
    kGoingAway = 1001,
    kProtocolError = 1002,
    kInvalidData = 1007,
    kPolicy = 1008,
    kTooBig = 1009,
    kTryAgainLater = 1013,
};

// One whole message, or a control frame, from the client.
struct ClientMessage {
    Opcode opcode;
    std::string payload;  // for a close: its code (2 bytes, big-endian) and reason, as sent
};

// What went wrong with the client's frames: the connection is to be closed with `code`.
struct FrameError {
    CloseCode code;
    std::string reason;
};

class FrameReader {
  public:
    static constexpr std::size_t kMostMessage = 64 * 1024;  // the page sends short commands

    // Takes bytes as they come from the socket.
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next message or control frame taken whole from what was fed; nullopt
    // while more bytes are needed. After an error (in `error`) nothing more is read.
    std::optional<ClientMessage> next();
    const std::optional<FrameError>& error() const { return error_; }

  private:
    std::optional<ClientMessage> fail(CloseCode code, std::string reason);

    std::string buffer_;
    std::optional<Opcode> fragmented_;  // the opcode of a message begun and not yet whole
    std::string message_;
    std::optional<FrameError> error_;
};

// A frame from the server (unmasked, FIN set).
std::string serverFrame(Opcode opcode, std::string_view payload);
// A close frame with its code and a reason (cut to what a control frame holds).
std::string closeFrame(CloseCode code, std::string_view reason);

bool validUtf8(std::string_view text);

}  // namespace sim::web
