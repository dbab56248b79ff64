// The device node refusing to open with EACCES, as it does for a user whose
// system has no udev rule for the dongle. File modes cannot show this to a
// process running as root, so the refusal is made here: this program's own
// open() comes before the umockdev preload's and the C library's, and hands
// every other open on to them.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "open-refusal.h"

namespace sim {
namespace {

std::atomic<bool> refusing{false};
std::atomic<int> refusals{0};
constexpr const char* kNode = "/dev/bus/usb/001/001";

using OpenFunction = int (*)(const char*, int, ...);

bool refused(const char* path) {
    if (!refusing.load(std::memory_order_relaxed) || path == nullptr || std::strcmp(path, kNode) != 0) return false;
    refusals.fetch_add(1, std::memory_order_relaxed);
    errno = EACCES;
    return true;
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

void refuseNodeOpen(bool refuse) { refusing.store(refuse, std::memory_order_relaxed); }

int refusedOpens() { return refusals.load(std::memory_order_relaxed); }

}  // namespace sim

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = sim::modeOf(flags, arguments);
    va_end(arguments);
    if (sim::refused(path)) return -1;
    static const auto next = reinterpret_cast<sim::OpenFunction>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = sim::modeOf(flags, arguments);
    va_end(arguments);
    if (sim::refused(path)) return -1;
    static const auto next = reinterpret_cast<sim::OpenFunction>(dlsym(RTLD_NEXT, "open64"));
    return next(path, flags, mode);
}

// What a program built with fortified headers calls for an open without a mode.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    if (sim::refused(path)) return -1;
    static const auto next = reinterpret_cast<int (*)(const char*, int)>(dlsym(RTLD_NEXT, "__open_2"));
    return next(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    if (sim::refused(path)) return -1;
    static const auto next = reinterpret_cast<int (*)(const char*, int)>(dlsym(RTLD_NEXT, "__open64_2"));
    return next(path, flags);
}

}  // extern "C"
