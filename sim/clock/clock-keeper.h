// The launcher's side of the simulated clock: owns the clock page that the
// program's preloaded shim maps, and moves simulated time forward on a thread
// of its own whenever no thread of the program needs it to stand still:
//   - a thread waiting until a time (a sleep, a time-out) lets the clock move,
//     up to the earliest such time, when it is woken;
//   - a thread inside a USB request holds the clock: an exchange takes no time;
//   - a running thread holds the clock (computation costs no simulated time;
//     the program's calls do, which the shim charges as waits) while the
//     kernel says it is runnable, however long it waits for a processor, and
//     lets it go once it has computed 2 s on one without a wait (the bound on
//     a thread that neither calls nor waits) or sleeps in the kernel, in a
//     call that the shim does not know, for a while without running at all
//     (a read of the terminal);
//   - threads due at the same time are woken one at a time, the next once the
//     one before waits again, so that they run in the same order on every run;
//   - with nothing to wait for, the clock moves in steps of kFreeStep.
// At a finite speed the clock never runs ahead of speed x the wall clock; a
// program that falls behind is not raced to catch up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "clock/clock-page.h"

namespace sim::clock {

inline constexpr std::int64_t kFreeStep = 4'000'000;  // ns

class ClockKeeper {
  public:
    struct Settings {
        double speed = 1.0;            // simulated seconds per wall second; 0: as fast as possible
        std::optional<double> end;     // simulated seconds at which the clock stops
        std::int64_t callCost = 1000;  // simulated ns that a program thread's call costs
    };
    // Called on the keeper's thread with each new time, before the program can see it.
    using Follower = std::function<void(std::int64_t nowNs)>;

    // Creates the page as the file `path` (removed again by the destructor).
    ClockKeeper(std::string path, Settings settings, Follower follower);
    ~ClockKeeper();
    ClockKeeper(const ClockKeeper&) = delete;
    ClockKeeper& operator=(const ClockKeeper&) = delete;

    const std::string& pagePath() const { return path_; }
    // Holds the clock for a program about to start, until its own threads take
    // slots (or it turns out not to follow the clock at all).
    int holdForProgram();
    // Called in the forked child before its exec (async-signal-safe): the slot
    // becomes the child's. The child itself must write it, before the program's
    // shim frees it: written by the parent after the fork, it could come back
    // after the shim had let it go, a running slot for a thread that waits on
    // the clock in a slot of its own, which held the clock 200 ms at each wake.
    void programStarting(int slot);

    // How far the clock may go (simulated ns), asked before each move: a
    // supervisor holds the world there. Set before start().
    using Limit = std::function<std::int64_t()>;
    void setLimit(Limit limit) { limit_ = std::move(limit); }
    // The limit has changed: the keeper looks again.
    void wake();

    // From start() on, names the processor the keeper runs on for the
    // exchange's threads (exchange-cpu.h): for the fast link.
    const std::atomic<std::int32_t>& nameExchangeCpu() {
        nameCpu_ = true;
        return page_->exchangeCpu;
    }

    void start();
    void stop();
    std::int64_t now() const;
    // Simulated seconds per wall second (0: as fast as possible), from now on: wakes the keeper.
    void setSpeed(double speed);
    double speed() const { return speed_.load(); }
    bool reachedEnd() const { return ended_.load(); }
    // Readable once the clock has reached the end.
    int endFd() const { return endFd_; }

  private:
    // Frees a waiting slot whose thread has ended; looks at a slot's thread at
    // most every kWaiterLookEvery of wall time.
    bool waiterGone(int slot, std::int64_t wallNow);
    struct Scan;
    void run();
    Scan scan(std::int64_t wall, std::int64_t now);
    struct Stretch;
    // What scan() makes of one slot, by its state.
    void scanWaiting(const Slot& s, int slot, std::int64_t now, Scan& result);
    void scanRunning(Slot& s, int slot, std::uint32_t state, std::int64_t wallNow, Scan& result);
    void scanInUsb(Slot& s, std::uint32_t state, std::int64_t wallNow, Scan& result);
    void scanBlocked(Stretch& stretch, int pid, int tid, bool ending, std::int64_t wallNow, Scan& result);
    void scanRunnable(Stretch& stretch, int pid, int tid, bool ending, std::int64_t wallNow, Scan& result);
    bool wakeFirstDue(std::int64_t now, std::int64_t wall);
    void sleep(std::uint32_t seen, std::int64_t untilWall);
    void markEnded();

    std::string path_;
    Settings settings_;
    std::atomic<double> speed_;  // settings_.speed, then as the page sets it
    Follower follower_;
    Limit limit_;
    bool nameCpu_ = false;
    ClockPage* page_ = nullptr;
    int endFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    // What the keeper learnt of each slot's running stretch (the one that began at `since`).
    struct Stretch {
        std::int64_t since = 0;
        long long firstCpu = -1;  // the thread's processor time when first looked at
        bool busyLoop = false;    // it has computed for long without waiting
        std::int64_t blockedSince = 0;  // wall ns it was first seen asleep in the kernel (0: not asleep)
        long long blockedCpu = -1;      // its processor time then
    };
    Stretch stretch_[kSlots];
    std::int64_t waiterLooked_[kSlots] = {};  // wall ns waiterGone last looked at each slot's thread
    // Processes whose exit has begun: until their last thread is gone the clock
    // moves only for what a live thread of theirs waits for (keeper thread only).
    std::set<int> endingPids_;
    std::thread thread_;
};

}  // namespace sim::clock
