// The one way the library prints: every line goes to the application's log
// handler when one is set, else to the stream it has always gone to.
#pragma once

#include <cstdint>
#include <cstdio>

namespace mirevo {

// Formats one line (no newline) and hands it on with its level (MIREVO_LOG_*).
// `stream` is where the line goes without a handler (stdout or stderr), with a
// newline after it, in one write. Lines longer than 511 bytes are cut.
[[gnu::format(printf, 3, 4)]] void logLine(std::int32_t level, std::FILE* stream, const char* format, ...);

}  // namespace mirevo
