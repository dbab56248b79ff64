// The device node refusing to open with EACCES, as it does for a user whose
// system has no udev rule for the dongle. File modes cannot show this to a
// process running as root, so the refusal is made here: this program's own
// open() comes before the umockdev preload's and the C library's, and hands
// every other open on to them. The sanitizers' own reports open files through
// this open too, so this file is built without their instrumentation (see
// CMakeLists.txt) and keeps no guarded statics: an instrumented access here,
// made inside a report, would deadlock the report.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "dongle/device-node.h"
#include "dongle/open-refusal.h"

namespace sim {
namespace {

std::atomic<bool> refusing{false};
std::atomic<int> refusals{0};

using OpenFunction = int (*)(const char*, int, ...);
using FortifiedOpenFunction = int (*)(const char*, int);

// The next definitions, looked up at first use; a second lookup by another thread finds the same.
OpenFunction nextOpen = nullptr;
OpenFunction nextOpen64 = nullptr;
FortifiedOpenFunction nextOpen2 = nullptr;
FortifiedOpenFunction nextOpen64_2 = nullptr;

template <class F>
F next(F& cached, const char* name) {
    if (cached == nullptr) cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cached;
}

bool refused(const char* path) {
    if (!refusing.load(std::memory_order_relaxed) || path == nullptr || std::strcmp(path, kDeviceNode) != 0) return false;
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
    return sim::next(sim::nextOpen, "open")(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = sim::modeOf(flags, arguments);
    va_end(arguments);
    if (sim::refused(path)) return -1;
    return sim::next(sim::nextOpen64, "open64")(path, flags, mode);
}

// What a program built with fortified headers calls for an open without a mode.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    if (sim::refused(path)) return -1;
    return sim::next(sim::nextOpen2, "__open_2")(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    if (sim::refused(path)) return -1;
    return sim::next(sim::nextOpen64_2, "__open64_2")(path, flags);
}

}  // extern "C"
