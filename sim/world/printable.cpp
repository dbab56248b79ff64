#include "world/printable.h"

namespace sim::world {

std::string printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (c < 0x20 || c == 0x7f || c1) {
            const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
            const char hex[] = "0123456789abcdef";
            out += std::string("\\x") + hex[code >> 4] + hex[code & 15];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace sim::world
