#include "web/websocket-handshake.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <cstdint>

#include "web/http-answer.h"

namespace sim::web {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A key is 16 bytes in base64: 22 characters and "==".
bool validKey(const std::string& key) {
    if (key.size() != 24 || !key.ends_with("==")) return false;
    for (std::size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return true;
}

}  // namespace

bool asksForWebSocket(const RequestHead& head) { return head.lists("upgrade", "websocket"); }

std::string acceptKey(std::string_view key) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
    sha1_update(&context, kGuid.size(), reinterpret_cast<const std::uint8_t*>(kGuid.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    std::string out(BASE64_ENCODE_RAW_LENGTH(sizeof digest), '\0');
    base64_encode_raw(out.data(), sizeof digest, digest);
    return out;
}

std::string handshakeAnswer(const RequestHead& head, bool& accepted) {
    accepted = false;
    if (head.method != "GET" || !head.lists("connection", "upgrade"))
        return httpAnswer(400, "a WebSocket is opened by a GET with Connection: Upgrade");
    if (head.header("sec-websocket-version") != "13")
        return httpAnswer(426, "this server speaks WebSocket version 13", "Sec-WebSocket-Version: 13\r\n");
    const auto key = head.header("sec-websocket-key");
    if (!key || !validKey(*key)) return httpAnswer(400, "the WebSocket's key is missing or not 16 bytes in base64");
    accepted = true;
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           acceptKey(*key) + "\r\n\r\n";
}

}  // namespace sim::web
