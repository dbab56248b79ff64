#include "views/output-strip.h"

namespace sim::views {

OutputStrip::OutputStrip(std::size_t keptLines) : kept_(keptLines == 0 ? 1 : keptLines) {}

void OutputStrip::put(std::string character) {
    if (column_ < current_.size()) {
        current_[column_] = std::move(character);
    } else {
        current_.resize(column_, std::string(1, ' '));  // a cursor moved past the end leaves blanks
        current_.push_back(std::move(character));
    }
    ++column_;
}

void OutputStrip::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Escape:
                state_ = c == '[' ? State::Csi : c == ']' ? State::Osc : State::Text;
                continue;
            case State::Csi:
                if (byte >= 0x40 && byte <= 0x7E) state_ = State::Text;
                continue;
            case State::Osc:
                if (c == '\a') state_ = State::Text;
                else if (c == '\x1b') state_ = State::OscEscape;
                continue;
            case State::OscEscape:
                state_ = c == '\\' ? State::Text : State::Osc;
                continue;
            case State::Text:
                break;
        }
        if (pendingLength_ > 0) {
            if ((byte & 0xC0) == 0x80) {
                pending_ += c;
                if (pending_.size() == pendingLength_) {
                    put(std::move(pending_));
                    pending_.clear();
                    pendingLength_ = 0;
                }
                continue;
            }
            pending_.clear();  // a broken character is dropped
            pendingLength_ = 0;
        }
        if (byte >= 0xC2 && byte <= 0xF4) {
            pending_.assign(1, c);
            pendingLength_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            continue;
        }
        if (byte >= 0x80) continue;
        switch (c) {
            case '\n':
                lines_.push_back(std::move(current_));
                current_.clear();
                column_ = 0;
                while (lines_.size() > kept_) lines_.pop_front();
                break;
            case '\r':
                column_ = 0;
                break;
            case '\b':
                if (column_ > 0) --column_;
                break;
            case '\t':
                do put(" "); while (column_ % 8 != 0);
                break;
            case '\x1b':
                state_ = State::Escape;
                break;
            default:
                if (byte >= 0x20 && byte != 0x7F) put(std::string(1, c));
        }
    }
}

std::string OutputStrip::text(const Line& line) {
    std::string s;
    for (const auto& cell : line) s += cell;
    return s;
}

std::vector<std::string> OutputStrip::lastLines(std::size_t count) const {
    std::vector<std::string> out;
    if (count == 0) return out;
    const std::size_t finished = std::min(count - 1, lines_.size());
    for (std::size_t i = lines_.size() - finished; i < lines_.size(); ++i) out.push_back(text(lines_[i]));
    out.push_back(text(current_));
    return out;
}

std::vector<std::string> OutputStrip::allLines() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) out.push_back(text(line));
    if (!current_.empty()) out.push_back(text(current_));
    return out;
}

}  // namespace sim::views
