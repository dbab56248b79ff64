// Numbers a tab sends (a speed, a time to seek to): plain decimals alone,
// "12", "-0.5", "2.25"; no hex ("0x10"), exponent, inf, nan, sign "+" or spaces.
#pragma once

#include <optional>
#include <string_view>

namespace sim::web {

std::optional<double> decimalNumber(std::string_view text);

}  // namespace sim::web
