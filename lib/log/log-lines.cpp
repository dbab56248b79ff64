#include "log/log-lines.h"

#include <cstdarg>
#include <mutex>

#include "mirevo.h"

namespace {

// Held while a line is handed on, so that setLogHandler returns only once the
// old handler has finished: the caller may then free its context. Recursive,
// so that a handler may itself set another.
std::recursive_mutex handlerMutex;
MirevoLogHandler handler = nullptr;  // guarded by handlerMutex
void* handlerContext = nullptr;      // guarded by handlerMutex

}  // namespace

namespace mirevo {

void logLine(std::int32_t level, std::FILE* stream, const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard lock(handlerMutex);
    if (handler != nullptr) {
        handler(level, line, handlerContext);
        return;
    }
    std::fprintf(stream, "%s\n", line);
}

}  // namespace mirevo

extern "C" void setLogHandler(MirevoLogHandler newHandler, void* context) {
    std::lock_guard lock(handlerMutex);
    handler = newHandler;
    handlerContext = newHandler != nullptr ? context : nullptr;
}
