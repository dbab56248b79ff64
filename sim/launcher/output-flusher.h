// Brings a run's outputs to disk twice a second of wall time, on a thread of
// its own, so that a launcher that is killed leaves a usable prefix of each in
// its temporary file, and a write that fails (a full disk, a folder removed)
// is known within a second: the first failure is kept, and wakeFd() becomes
// readable for the loop that ends the run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim::launcher {

class OutputFlusher {
  public:
    static constexpr std::chrono::milliseconds kInterval{500};
    // False, with the one line to tell in `why`, once the output cannot be written.
    using Flush = std::function<bool(std::string& why)>;

    OutputFlusher();
    ~OutputFlusher();
    OutputFlusher(const OutputFlusher&) = delete;
    OutputFlusher& operator=(const OutputFlusher&) = delete;

    void add(Flush flush);  // before start()
    void start();
    // Ends the thread (after a last round of flushes); the outputs may then be finished.
    void stop();

    int wakeFd() const { return wake_; }
    // Set with the first failure: a replay's loop reads it as its stop flag.
    const std::atomic<bool>& failed() const { return failed_; }
    std::string failure() const;

  private:
    void flushAll();

    std::vector<Flush> outputs_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::atomic<bool> failed_{false};
    std::string failure_;
    int wake_ = -1;  // an eventfd
};

}  // namespace sim::launcher
