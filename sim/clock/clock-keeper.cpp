#include "clock/clock-keeper.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>

#include "clock/exchange-cpu-chooser.h"
#include "clock/thread-state.h"

namespace sim::clock {
namespace {

// A running thread holds the clock this long before the kernel is asked
// whether it still runs; a runnable one holds it until it has computed this
// long on a processor without a wait (the bound on a thread that neither
// calls nor waits: computation costs no simulated time, up to here).
constexpr std::int64_t kHoldBriefly = 1'000'000;         // wall ns
constexpr std::int64_t kBusyLoopAfter = 2'000'000'000;  // processor ns
// On simulated time the program's real-time clock starts at 2000-01-01
// 00:00:00 UTC, whatever the day: a program that seeds with time(NULL) makes
// the same draws on every run.
constexpr std::int64_t kRealtimeStart = 946'684'800'000'000'000;  // ns since 1970
// A running thread asleep in the kernel this long without running lets the clock go.
constexpr std::int64_t kAsleepFor = 5'000'000;          // wall ns
constexpr std::int64_t kAsleepOnLockFor = 200'000'000;  // wall ns
// How far behind its speed the clock may fall before the pace starts afresh.
constexpr std::int64_t kMostLag = 20'000'000;        // wall ns
constexpr std::int64_t kLongestNap = 50'000'000;     // wall ns
// The clock moves for a waiter at every exchange; the kernel is asked whether
// that waiter still lives at most this often (a read in /proc costs more than
// the rest of an exchange), so a thread that died waiting costs one move at most.
constexpr std::int64_t kWaiterLookEvery = 10'000'000;  // wall ns

std::int64_t readClock(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::int64_t wall() { return readClock(CLOCK_MONOTONIC); }

void futexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool processAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

struct ClockKeeper::Scan {
    bool holding = false;
    bool anyThread = false;                 // a thread of the program has a slot
    bool ending = false;                    // a program is ending: no free steps
    bool due = false;                       // a waiting thread's time has come
    std::int64_t earliest = kNoDeadline;    // the next time a thread waits for
    int earliestSlot = -1;                  // the slot that waits for it
    std::int64_t recheckAt = INT64_MAX;     // wall ns at which a hold may end
    // Holds the clock, for now: the keeper looks again at wall time `at` at the latest.
    void hold(std::int64_t at) {
        holding = true;
        recheckAt = std::min(recheckAt, at);
    }
};

ClockKeeper::ClockKeeper(std::string path, Settings settings, Follower follower)
    : path_(std::move(path)), settings_(settings), speed_(settings.speed), follower_(std::move(follower)) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the clock page " + path_ + ": " + std::strerror(errno));
    if (ftruncate(fd, sizeof(ClockPage)) != 0) {
        close(fd);
        throw std::runtime_error("cannot size the clock page: " + std::string(std::strerror(errno)));
    }
    void* mapped = mmap(nullptr, sizeof(ClockPage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) throw std::runtime_error("cannot map the clock page: " + std::string(std::strerror(errno)));
    page_ = new (mapped) ClockPage;
    page_->monotonicBase = readClock(CLOCK_MONOTONIC);
    page_->realtimeBase = kRealtimeStart;
    page_->callCost = std::max<std::int64_t>(0, settings_.callCost);
    page_->boottimeBase = readClock(CLOCK_BOOTTIME);
    endFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ClockKeeper::~ClockKeeper() {
    stop();
    munmap(page_, sizeof(ClockPage));
    unlink(path_.c_str());
    if (endFd_ >= 0) close(endFd_);
}

int ClockKeeper::holdForProgram() {
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = page_->slots[i];
        std::uint32_t expected = kFree;
        if (!s.state.compare_exchange_strong(expected, kClaiming)) continue;
        s.since.store(wall());
        s.pid.store(0);
        s.tid.store(0);
        page_->slotsUsed.store(std::max(page_->slotsUsed.load(), i + 1));
        return i;
    }
    return -1;
}

void ClockKeeper::programStarting(int slot) {
    if (slot < 0) return;
    Slot& s = page_->slots[slot];
    const int pid = static_cast<int>(syscall(SYS_getpid));
    s.pid.store(pid);
    s.tid.store(pid);
    s.since.store(wall());
    s.state.store(kRunning);
}

void ClockKeeper::start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
}

void ClockKeeper::stop() {
    stopping_.store(true);
    page_->changed.fetch_add(1);
    futexWake(&page_->changed);
    if (thread_.joinable()) thread_.join();
}

void ClockKeeper::setSpeed(double speed) {
    speed_.store(speed);
    wake();
}

void ClockKeeper::wake() {
    page_->changed.fetch_add(1);
    futexWake(&page_->changed);
}

std::int64_t ClockKeeper::now() const { return page_->now.load(std::memory_order_acquire); }

ClockKeeper::Scan ClockKeeper::scan(std::int64_t wallNow, std::int64_t now) {
    Scan result;
    // A thread that ended may have woken one that waited for it (a join) in
    // the kernel: it gets the moment it needs to run and hold the clock.
    if (const std::int64_t ended = page_->threadEnded.load(); wallNow - ended < kHoldBriefly) {
        result.hold(ended + kHoldBriefly);
    }
    const int used = page_->slotsUsed.load();
    for (int i = 0; i < used; ++i) {
        const Slot& s = page_->slots[i];
        if (s.state.load() == kExiting) endingPids_.insert(s.pid.load());
    }
    std::set<int> stillThere;
    for (int i = 0; i < used; ++i) {
        Slot& s = page_->slots[i];
        const std::uint32_t state = s.state.load();
        if (state == kFree) continue;
        result.anyThread = true;
        if (endingPids_.count(s.pid.load()) != 0) {
            // Its process is ending: no free steps while its threads go, and a
            // thread whose process has lost its main thread waits for nothing.
            result.ending = true;
            stillThere.insert(s.pid.load());
            if (state == kWaiting && threadState(s.pid.load(), s.pid.load()) == ThreadState::Gone) {
                std::uint32_t expected = kWaiting;
                s.state.compare_exchange_strong(expected, kFree);
                continue;
            }
        }
        if (state == kWaiting) {
            scanWaiting(s, i, now, result);
        } else {
            scanRunning(s, i, state, wallNow, result);
        }
    }
    std::erase_if(endingPids_, [&](int pid) { return stillThere.count(pid) == 0 && !processAlive(pid); });
    return result;
}

void ClockKeeper::scanWaiting(const Slot& s, int slot, std::int64_t now, Scan& result) {
    const std::int64_t deadline = s.deadline.load();
    if (deadline <= now) result.due = true;
    if (deadline < result.earliest) {
        result.earliest = deadline;
        result.earliestSlot = slot;
    }
}

// A slot that is not waiting: being claimed, just begun to run, in a USB
// request or being created, or running for a while.
void ClockKeeper::scanRunning(Slot& s, int slot, std::uint32_t state, std::int64_t wallNow, Scan& result) {
    const std::int64_t since = s.since.load();
    if (state == kClaiming || wallNow - since < kHoldBriefly) {
        result.hold(since + kHoldBriefly);
        return;
    }
    if (state == kInUsb || s.tid.load() == 0) {
        scanInUsb(s, state, wallNow, result);
        return;
    }
    // A program that is ending (a sanitizer's report at exit) holds the
    // clock while it computes, and while it waits, up to kAsleepOnLockFor.
    const bool ending = state == kExiting;
    result.ending = result.ending || ending;
    Stretch& stretch = stretch_[slot];
    if (stretch.since != since) stretch = Stretch{since};
    if (stretch.busyLoop) return;  // a busy loop does not hold the clock
    const int pid = s.pid.load(), tid = s.tid.load();
    switch (threadState(pid, tid)) {
        case ThreadState::Gone: {
            std::uint32_t expected = state;
            s.state.compare_exchange_strong(expected, kFree);
            break;
        }
        case ThreadState::Blocked:
            scanBlocked(stretch, pid, tid, ending, wallNow, result);
            break;
        case ThreadState::Runnable:
            scanRunnable(stretch, pid, tid, ending, wallNow, result);
            break;
    }
}

// An exchange and a thread that is being created (its id not yet known) hold
// the clock, unless the process is gone.
void ClockKeeper::scanInUsb(Slot& s, std::uint32_t state, std::int64_t wallNow, Scan& result) {
    if (processAlive(s.pid.load())) {
        result.hold(wallNow + kHoldBriefly);
    } else {
        std::uint32_t expected = state;
        s.state.compare_exchange_strong(expected, kFree);
    }
}

// Asleep for good (a read of the terminal), or only for a while on a lock: it
// must stay asleep, without running in between, for kAsleepFor, or
// kAsleepOnLockFor in a futex (whose holder may wait for a processor on a
// loaded machine).
void ClockKeeper::scanBlocked(Stretch& stretch, int pid, int tid, bool ending, std::int64_t wallNow,
                              Scan& result) {
    const long long cpu = threadCpuTime(pid, tid);
    if (stretch.blockedSince == 0 || cpu != stretch.blockedCpu) {
        stretch.blockedSince = wallNow;
        stretch.blockedCpu = cpu;
    }
    const std::int64_t enough = ending || waitsOnFutex(pid, tid) ? kAsleepOnLockFor : kAsleepFor;
    if (wallNow - stretch.blockedSince < enough) result.hold(wallNow + kHoldBriefly);
}

// Computing: it holds the clock until it has computed for kBusyLoopAfter.
void ClockKeeper::scanRunnable(Stretch& stretch, int pid, int tid, bool ending, std::int64_t wallNow,
                               Scan& result) {
    stretch.blockedSince = 0;
    const long long cpu = threadCpuTime(pid, tid);
    if (stretch.firstCpu < 0) stretch.firstCpu = cpu;
    if (!ending && cpu >= 0 && cpu - stretch.firstCpu >= kBusyLoopAfter) {
        stretch.busyLoop = true;
    } else {
        result.hold(wallNow + kHoldBriefly);
    }
}

bool ClockKeeper::waiterGone(int slot, std::int64_t wallNow) {
    if (wallNow - waiterLooked_[slot] < kWaiterLookEvery) return false;
    waiterLooked_[slot] = wallNow;
    Slot& s = page_->slots[slot];
    if (threadState(s.pid.load(), s.tid.load()) != ThreadState::Gone) return false;
    std::uint32_t expected = kWaiting;
    s.state.compare_exchange_strong(expected, kFree);
    return true;
}

// Wakes the waiting thread that is due first (then the lowest slot, the
// order in which the program made its threads): it holds the clock until it
// waits again, and only then is the next one woken, so that threads due at
// the same time run one after the other, in the same order on every run.
bool ClockKeeper::wakeFirstDue(std::int64_t now, std::int64_t wallNow) {
    const int used = page_->slotsUsed.load();
    for (;;) {
        int first = -1;
        std::int64_t firstDeadline = kNoDeadline;
        for (int i = 0; i < used; ++i) {
            const Slot& s = page_->slots[i];
            const std::int64_t deadline = s.deadline.load();
            if (s.state.load() != kWaiting || deadline > now) continue;
            if (first < 0 || deadline < firstDeadline) {
                first = i;
                firstDeadline = deadline;
            }
        }
        if (first < 0) return false;
        Slot& s = page_->slots[first];
        s.since.store(wallNow);
        std::uint32_t expected = kWaiting;
        if (!s.state.compare_exchange_strong(expected, kRunning)) continue;  // it stopped waiting meanwhile
        s.wake.fetch_add(1, std::memory_order_release);
        futexWake(&s.wake);
        return true;
    }
}

void ClockKeeper::sleep(std::uint32_t seen, std::int64_t untilWall) {
    const std::int64_t nap = std::clamp<std::int64_t>(untilWall - wall(), 0, kLongestNap);
    if (nap == 0) return;
    page_->keeperAsleep.store(1);
    if (page_->changed.load() == seen && !stopping_.load()) {
        const timespec relative{static_cast<time_t>(nap / 1000000000LL), static_cast<long>(nap % 1000000000LL)};
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&page_->changed), FUTEX_WAIT, seen, &relative, nullptr, 0);
    }
    page_->keeperAsleep.store(0);
}

void ClockKeeper::markEnded() {
    if (ended_.exchange(true)) return;
    const std::uint64_t one = 1;
    if (write(endFd_, &one, sizeof one) < 0) {
        // the eventfd cannot be full: nothing else writes it
    }
}

void ClockKeeper::run() {
    const std::int64_t end =
        settings_.end ? static_cast<std::int64_t>(*settings_.end * 1e9 + 0.5) : INT64_MAX;
    std::int64_t anchorWall = wall(), anchorSim = now();
    double pace = speed_.load();
    ExchangeCpuChooser exchangeCpu(page_->exchangeCpu);
    while (!stopping_.load()) {
        const std::uint32_t seen = page_->changed.load();
        const std::int64_t wallNow = wall();
        if (nameCpu_) exchangeCpu.look(wallNow);
        const std::int64_t current = now();
        const Scan found = scan(wallNow, current);
        if (found.due && !found.holding) {
            wakeFirstDue(current, wallNow);
            continue;
        }
        if (found.holding || !found.anyThread) {  // no thread: the program has ended
            sleep(seen, found.holding ? found.recheckAt : wallNow + kLongestNap);
            continue;
        }
        if (found.earliest == kNoDeadline && found.ending) {  // what it waits for at its exit takes no time
            sleep(seen, wallNow + kHoldBriefly);
            continue;
        }
        // A thread killed while it waited (its process ended) waits for nothing:
        // its slot goes, and the clock does not move on for it (once looked at).
        if (found.earliestSlot >= 0 && found.earliest > current && waiterGone(found.earliestSlot, wallNow)) continue;
        std::int64_t target = found.earliest == kNoDeadline ? current + kFreeStep : found.earliest;
        target = std::min(target, end);
        if (const std::int64_t furthest = limit_ ? limit_() : INT64_MAX; furthest < target) {
            if (furthest <= current) {  // held: until the limit moves (wake())
                sleep(seen, wallNow + kLongestNap);
                continue;
            }
            target = furthest;
        }
        if (target <= current) {  // at the end: the clock stands still for good
            markEnded();
            sleep(seen, wallNow + kLongestNap);
            continue;
        }
        if (const double speed = speed_.load(); speed != pace) {  // a new speed counts from now
            pace = speed;
            anchorWall = wallNow;
            anchorSim = current;
        }
        if (pace > 0) {
            const auto dueAt = anchorWall + static_cast<std::int64_t>((target - anchorSim) / pace);
            if (dueAt > wallNow) {
                sleep(seen, dueAt);
                continue;
            }
            if (wallNow - dueAt > kMostLag) {
                anchorWall = wallNow;
                anchorSim = target;
            }
        }
        page_->now.store(target, std::memory_order_release);
        if (follower_) follower_(target);
        wakeFirstDue(target, wall());
    }
}

}  // namespace sim::clock
