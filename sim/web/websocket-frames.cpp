#include "web/websocket-frames.h"

namespace sim::web {
namespace {

constexpr std::size_t kMostControl = 125;

bool isControl(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

}  // namespace

std::optional<ClientMessage> FrameReader::fail(CloseCode code, std::string reason) {
    error_ = FrameError{code, std::move(reason)};
    buffer_.clear();
    return std::nullopt;
}

std::optional<ClientMessage> FrameReader::next() {
    while (!error_) {
        if (buffer_.size() < 2) return std::nullopt;
        const auto byte = [this](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
        const bool fin = (byte(0) & 0x80) != 0;
        const std::uint8_t opcode = byte(0) & 0x0f;
        if ((byte(0) & 0x70) != 0) return fail(CloseCode::kProtocolError, "reserved bits set");
        if ((byte(1) & 0x80) == 0) return fail(CloseCode::kProtocolError, "a client's frame must be masked");
        if (opcode != 0x0 && opcode != 0x1 && opcode != 0x2 && opcode != 0x8 && opcode != 0x9 && opcode != 0xa)
            return fail(CloseCode::kProtocolError, "unknown opcode");
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
            if (buffer_.size() < 4) return std::nullopt;
            length = (std::uint64_t{byte(2)} << 8) | byte(3);
            header = 4;
        } else if (length == 127) {
            if (buffer_.size() < 10) return std::nullopt;
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
            header = 10;
        }
        if (isControl(opcode) && (length > kMostControl || !fin))
            return fail(CloseCode::kProtocolError, "a control frame must be whole and at most 125 bytes");
        if (!isControl(opcode) && length > kMostMessage - message_.size())
            return fail(CloseCode::kTooBig, "message too big");
        header += 4;  // the mask
        if (buffer_.size() < header + length) return std::nullopt;
        const std::size_t size = static_cast<std::size_t>(length);
        std::string payload = buffer_.substr(header, size);
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(payload[i] ^ buffer_[header - 4 + i % 4]);
        buffer_.erase(0, header + size);

        if (isControl(opcode)) {
            if (opcode == 0x8 && payload.size() == 1) return fail(CloseCode::kProtocolError, "close frame of one byte");
            return ClientMessage{static_cast<Opcode>(opcode), std::move(payload)};
        }
        if (opcode == 0x0 && !fragmented_) return fail(CloseCode::kProtocolError, "continuation with no message begun");
        if (opcode != 0x0 && fragmented_) return fail(CloseCode::kProtocolError, "new message before the last was whole");
        if (opcode != 0x0) fragmented_ = static_cast<Opcode>(opcode);
        message_ += payload;
        if (!fin) continue;
        ClientMessage whole{*fragmented_, std::move(message_)};
        message_.clear();
        fragmented_.reset();
        if (whole.opcode == Opcode::kText && !validUtf8(whole.payload))
            return fail(CloseCode::kInvalidData, "text is not UTF-8");
        return whole;
    }
    return std::nullopt;
}

std::string serverFrame(Opcode opcode, std::string_view payload) {
    std::string frame(1, static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    const std::uint64_t length = payload.size();
    if (length < 126) {
        frame += static_cast<char>(length);
    } else if (length <= 0xffff) {
        frame += static_cast<char>(126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xff);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xff);
    }
    frame += payload;
    return frame;
}

std::string closeFrame(CloseCode code, std::string_view reason) {
    const auto value = static_cast<std::uint16_t>(code);
    std::string payload{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
    payload += reason.substr(0, kMostControl - 2);
    return serverFrame(Opcode::kClose, payload);
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        std::size_t more = 0;
        std::uint32_t point = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            more = 1, point = c & 0x1f, least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2, point = c & 0x0f, least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3, point = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= text.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = (point << 6) | (next & 0x3f);
        }
        if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace sim::web
