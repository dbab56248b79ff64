#include "web/decimal-number.h"

#include <charconv>

namespace sim::web {

std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t digits = 0, points = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9') ++digits;
        else if (text[k] == '.' && points == 0 && digits > 0) ++points;
        else return std::nullopt;
    }
    if (digits == 0 || text.back() == '.' || text.size() > 32) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace sim::web
