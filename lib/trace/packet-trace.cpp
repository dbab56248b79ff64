#include "trace/packet-trace.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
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
#include "trace/trace-file.h"
#include "trace/trace-ring.h"
#include "trace/usbmon-frame.h"

namespace mirevo::trace {

std::atomic<std::uint32_t> traceState{0};

namespace {

// How long the writer lets records gather before it writes them out: the most
// a trace loses when the process ends without stopping it.
constexpr auto kWriteInterval = std::chrono::milliseconds(10);
// How often a FIFO with no reader is tried again, and how long before the
// wait is worth a line in the log.
constexpr auto kReaderPoll = std::chrono::milliseconds(10);
constexpr auto kOpenPatience = std::chrono::seconds(1);

TraceRing ring;

// One running trace and its writer thread, which opens the file itself so
// that no start ever waits for it. Made with new and left to the process's
// end when the program never stops the trace: nothing of it may be destroyed
// under the writer's feet at exit.
struct Writer {
    enum class Opening { Pending, NoReaderYet, Open, Failed };
    std::FILE* file = nullptr;  // the writer's own until it ends
    std::string path;
    bool append = false;
    std::uint32_t generation = 0;
    bool fromEnvironment = false;
    std::uint64_t droppedBefore = 0;
    int describedDevice = -1;  // the writer's: bus << 8 | device whose descriptor the trace holds last
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;               // guarded by mutex
    Opening opening = Opening::Pending;  // guarded by mutex
    std::condition_variable opened;
    std::thread thread;
};

std::mutex controlMutex;          // application side: starts and stops take turns
Writer* current = nullptr;        // guarded by controlMutex
std::uint32_t lastGeneration = 0; // guarded by controlMutex
bool environmentFileUsed = false; // guarded by controlMutex

// A trace begins as a capture of the bus does, with the device's descriptor:
// written before the first transfer that reached the dongle, and again when it
// comes back under another address.
void describeDevice(Writer& w, const TransferRecord& r, std::uint64_t& urbId, std::vector<std::uint8_t>& bytes) {
    const int device = r.bus << 8 | r.device;
    if (!r.submitted || device == w.describedDevice) return;
    w.describedDevice = device;
    appendDescriptorExchange(bytes, r.bus, r.device, r.submittedUs, ++urbId);
}

// Writes what the ring holds for this trace; false once the file failed.
bool writeOut(Writer& w, std::uint64_t& urbId, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    ring.drain([&](const TransferRecord& r) {
        if (r.generation != w.generation) return;  // an earlier trace's stragglers
        describeDevice(w, r, urbId, bytes);
        appendTransfer(bytes, r, ++urbId);
    });
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), w.file) == bytes.size() && std::fflush(w.file) == 0;
}

// The trace ends itself: the transferring thread records no more for it.
void endFromWriter(Writer& w) {
    std::uint32_t running = (w.generation << 1) | 1u;
    traceState.compare_exchange_strong(running, w.generation << 1, std::memory_order_relaxed);
}

void settle(Writer& w, Writer::Opening opening) {
    {
        std::lock_guard lock(w.mutex);
        w.opening = opening;
    }
    w.opened.notify_all();
}

// Opens the trace's file; false when it cannot be, or the trace was stopped
// first. What the link transfers meanwhile waits in the ring, except while a
// FIFO has no reader: its reader gets the transfers from when it came.
bool openFile(Writer& w) {
    const auto start = std::chrono::steady_clock::now();
    bool toldWaiting = false;
    for (;;) {
        const OpenedTrace opened = openTraceFile(w.path.c_str(), w.append);
        if (opened.outcome == OpenedTrace::Outcome::Open) {
            w.file = opened.file;
            w.droppedBefore = ring.dropped();
            settle(w, Writer::Opening::Open);
            return true;
        }
        if (opened.outcome == OpenedTrace::Outcome::Failed) {
            logLine(MIREVO_LOG_ERROR, stderr, "mirevo: cannot write the packet trace %s: %s; the link runs untraced",
                    w.path.c_str(), std::strerror(opened.error));
            endFromWriter(w);
            settle(w, Writer::Opening::Failed);
            return false;
        }
        settle(w, Writer::Opening::NoReaderYet);  // an outcome for a start that waits: the trace runs
        ring.drain([](const TransferRecord&) {});
        if (!toldWaiting && std::chrono::steady_clock::now() - start >= kOpenPatience) {
            logLine(MIREVO_LOG_WARNING, stderr,
                    "mirevo: packet trace %s: nothing reads this FIFO yet; the trace starts when something does",
                    w.path.c_str());
            toldWaiting = true;
        }
        std::unique_lock lock(w.mutex);
        if (w.wake.wait_for(lock, kReaderPoll, [&w] { return w.stopping; })) return false;
    }
}

void runWriter(Writer* w) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "mirevo-trace");  // for top and the link benchmark
#endif
#if !defined(_WIN32)
    // A FIFO whose reader went away fails the write (EPIPE) instead of ending
    // the program: the signal goes to the writing thread, which holds it back.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    if (!openFile(*w)) return;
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
        endFromWriter(*w);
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
    if (w->file != nullptr) {
        std::fclose(w->file);
        const std::uint64_t dropped = ring.dropped() - w->droppedBefore;
        if (dropped > 0)
            logLine(MIREVO_LOG_ERROR, stderr, "mirevo: packet trace %s misses %llu transfers: the disk was too slow",
                    w->path.c_str(), static_cast<unsigned long long>(dropped));
    }
    delete w;
}

// Starts a trace whose writer opens the file; the caller learns nothing of
// the outcome: the writer's log line tells of a file that cannot be written.
Writer* startLocked(const char* path, bool fromEnvironment, bool append) {
    stopLocked();
    auto* w = new Writer;
    w->path = path;
    w->append = append;
    w->generation = ++lastGeneration & 0x7fffffffu;
    w->fromEnvironment = fromEnvironment;
    // Running before the file is open: the transfers wait in the ring for it.
    traceState.store((w->generation << 1) | 1u, std::memory_order_relaxed);
    w->thread = std::thread(runWriter, w);
    current = w;
    return w;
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
    using mirevo::trace::Writer;
    std::lock_guard lock(mirevo::trace::controlMutex);
    // The outcome of the open, which is at once but for a file system that
    // hangs: then the trace runs once the file opens, and the call goes on.
    Writer* w = mirevo::trace::startLocked(path, false, false);
    bool failed = false;
    {
        std::unique_lock wait(w->mutex);
        w->opened.wait_for(wait, mirevo::trace::kOpenPatience, [w] { return w->opening != Writer::Opening::Pending; });
        failed = w->opening == Writer::Opening::Failed;
    }
    if (!failed) return 0;
    mirevo::trace::stopLocked();  // its writer has ended already
    return -1;
}

void stopPacketTrace(void) {
    std::lock_guard lock(mirevo::trace::controlMutex);
    mirevo::trace::stopLocked();
}

}  // extern "C"
