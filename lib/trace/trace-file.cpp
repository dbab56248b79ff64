#include "trace/trace-file.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "trace/usbmon-frame.h"

namespace mirevo::trace {
namespace {

OpenedTrace failed(std::FILE* file) {
    OpenedTrace result;
    result.error = errno;
    if (file != nullptr) std::fclose(file);
    return result;
}

// A file that holds nothing yet (or a stream, whose reader starts afresh)
// begins with the capture header.
bool writeHeader(std::FILE* file) {
    std::vector<std::uint8_t> header;
    appendFileHeader(header);
    return std::fwrite(header.data(), 1, header.size(), file) == header.size() && std::fflush(file) == 0;
}

}  // namespace

#if defined(_WIN32)

OpenedTrace openTraceFile(const char* path, bool append) {
    std::FILE* file = std::fopen(path, append ? "ab" : "wb");
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return failed(file);
    if (std::ftell(file) == 0 && !writeHeader(file)) return failed(file);
    return {OpenedTrace::Outcome::Open, file, 0};
}

#else

OpenedTrace openTraceFile(const char* path, bool append) {
    // O_NONBLOCK: a FIFO with no reader refuses at once (ENXIO) instead of
    // holding the open until one comes; other files ignore it.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) {
        if (errno == ENXIO) return {OpenedTrace::Outcome::NoReaderYet, nullptr, 0};
        return failed(nullptr);
    }
    struct stat about {};
    const int flags = fcntl(fd, F_GETFL);
    // Writes then wait for a slow reader, on the writer's thread only.
    if (fstat(fd, &about) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return failed(nullptr);
    }
    std::FILE* file = fdopen(fd, append ? "ab" : "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return failed(nullptr);
    }
    const bool empty = !S_ISREG(about.st_mode) || about.st_size == 0;
    if (empty && !writeHeader(file)) return failed(file);
    return {OpenedTrace::Outcome::Open, file, 0};
}

#endif

}  // namespace mirevo::trace
