#include "launcher/output-flusher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace sim::launcher {

OutputFlusher::OutputFlusher() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OutputFlusher::~OutputFlusher() {
    stop();
    if (wake_ >= 0) close(wake_);
}

void OutputFlusher::add(Flush flush) { outputs_.push_back(std::move(flush)); }

void OutputFlusher::start() {
    if (outputs_.empty() || thread_.joinable()) return;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            stopping_.wait_for(lock, kInterval, [this] { return stop_; });
            lock.unlock();
            flushAll();
            lock.lock();
        }
    });
}

void OutputFlusher::stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void OutputFlusher::flushAll() {
    for (const Flush& flush : outputs_) {
        std::string why;
        if (flush(why) || failed_.load(std::memory_order_acquire)) continue;
        {
            const std::lock_guard lock(mutex_);
            failure_ = why;
        }
        failed_.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {}  // already readable
    }
}

std::string OutputFlusher::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace sim::launcher
