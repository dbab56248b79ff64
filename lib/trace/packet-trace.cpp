#include "trace/packet-trace.h"

#if defined(__linux__)
#include <pthread.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log-lines.h"
#include "mirevo.h"
#include "trace/trace-ring.h"
#include "trace/usbmon-frame.h"

namespace mirevo::trace {

std::atomic<std::uint32_t> traceState{0};

namespace {

// How long the writer lets records gather before it writes them out: the most
// a trace loses when the process ends without stopping it.
constexpr auto kWriteInterval = std::chrono::milliseconds(10);

TraceRing ring;

// One running trace and its writer thread. Made with new and left to the
// process's end when the program never stops the trace: nothing of it may be
// destroyed under the writer's feet at exit.
struct Writer {
    std::FILE* file = nullptr;
    std::string path;
    std::uint32_t generation = 0;
    bool fromEnvironment = false;
    std::uint64_t droppedBefore = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // guarded by mutex
    std::thread thread;
};

std::mutex controlMutex;          // application side: starts and stops take turns
Writer* current = nullptr;        // guarded by controlMutex
std::uint32_t lastGeneration = 0; // guarded by controlMutex
bool environmentFileUsed = false; // guarded by controlMutex

// Writes what the ring holds for this trace; false once the file failed.
bool writeOut(Writer& w, std::uint64_t& urbId, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    ring.drain([&](const TransferRecord& r) {
        if (r.generation == w.generation) appendTransfer(bytes, r, ++urbId);  // others: an earlier trace's stragglers
    });
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), w.file) == bytes.size() && std::fflush(w.file) == 0;
}

void runWriter(Writer* w) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "mirevo-trace");  // for top and the link benchmark
#endif
    std::uint64_t urbId = 0;
    std::vector<std::uint8_t> bytes;
    for (bool stopping = false; !stopping;) {
        {
            std::unique_lock lock(w->mutex);
            w->wake.wait_for(lock, kWriteInterval, [w] { return w->stopping; });
            stopping = w->stopping;
        }
        if (writeOut(*w, urbId, bytes)) continue;
        logLine(MIREVO_LOG_ERROR, stderr, "mirevo: packet trace %s stopped: %s", w->path.c_str(), std::strerror(errno));
        std::uint32_t running = (w->generation << 1) | 1u;
        traceState.compare_exchange_strong(running, w->generation << 1, std::memory_order_relaxed);
        return;
    }
}

void stopLocked() {
    Writer* w = current;
    if (w == nullptr) return;
    current = nullptr;
    traceState.store(w->generation << 1, std::memory_order_relaxed);
    {
        std::lock_guard lock(w->mutex);
        w->stopping = true;
    }
    w->wake.notify_all();
    w->thread.join();
    std::fclose(w->file);
    const std::uint64_t dropped = ring.dropped() - w->droppedBefore;
    if (dropped > 0)
        logLine(MIREVO_LOG_ERROR, stderr, "mirevo: packet trace %s misses %llu transfers: the disk was too slow",
                w->path.c_str(), static_cast<unsigned long long>(dropped));
    delete w;
}

int startLocked(const char* path, bool fromEnvironment, bool append) {
    stopLocked();
    std::FILE* file = std::fopen(path, append ? "ab" : "wb");
    bool written = file != nullptr && std::fseek(file, 0, SEEK_END) == 0;
    if (written && std::ftell(file) == 0) {
        std::vector<std::uint8_t> header;
        appendFileHeader(header);
        written = std::fwrite(header.data(), 1, header.size(), file) == header.size() && std::fflush(file) == 0;
    }
    if (!written) {
        logLine(MIREVO_LOG_ERROR, stderr, "mirevo: cannot write the packet trace %s: %s; the link runs untraced", path,
                std::strerror(errno));
        if (file != nullptr) std::fclose(file);
        return -1;
    }
    auto* w = new Writer;
    w->file = file;
    w->path = path;
    w->generation = ++lastGeneration & 0x7fffffffu;
    w->fromEnvironment = fromEnvironment;
    w->droppedBefore = ring.dropped();
    w->thread = std::thread(runWriter, w);
    current = w;
    traceState.store((w->generation << 1) | 1u, std::memory_order_relaxed);
    return 0;
}

}  // namespace

std::int64_t wallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void record(TransferRecord& transfer) {
    const std::uint32_t state = traceState.load(std::memory_order_relaxed);
    if ((state & 1u) == 0) return;  // stopped since the transfer began
    transfer.generation = state >> 1;
    ring.push(transfer);
}

void startFromEnvironment() {
    const char* path = std::getenv("MIREVO_TRACE");
    if (path == nullptr || *path == '\0') return;
    std::lock_guard lock(controlMutex);
    if (current != nullptr) return;
    const bool append = environmentFileUsed;
    environmentFileUsed = true;
    startLocked(path, true, append);
}

void endEnvironmentTrace() {
    std::lock_guard lock(controlMutex);
    if (current != nullptr && current->fromEnvironment) stopLocked();
}

}  // namespace mirevo::trace

extern "C" {

int32_t startPacketTrace(const char* path) {
    if (path == nullptr || *path == '\0') {
        mirevo::logLine(MIREVO_LOG_ERROR, stderr, "mirevo: startPacketTrace needs a file name");
        return -1;
    }
    std::lock_guard lock(mirevo::trace::controlMutex);
    return mirevo::trace::startLocked(path, false, false);
}

void stopPacketTrace(void) {
    std::lock_guard lock(mirevo::trace::controlMutex);
    mirevo::trace::stopLocked();
}

}  // extern "C"
