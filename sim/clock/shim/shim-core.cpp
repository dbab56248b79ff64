#include "shim-core.h"

#include "call-charge.h"
#include "exchange-following.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sim::clock::shim {
namespace {

// A thread that reads the clock this often without it moving is polling it:
// it waits for a little simulated time, doubling while it goes on polling.
constexpr int kPollingReads = 64;
constexpr std::int64_t kFirstPollStep = 50'000;   // ns
constexpr std::int64_t kLongestPollStep = 1'000'000;

ClockPage* page = nullptr;
pthread_key_t slotKey;
__thread int tlsSlot = -1;
__thread int usbDepth = 0;
__thread std::int64_t lastRead = -1;
__thread int sameReads = 0;
__thread std::int64_t pollStep = kFirstPollStep;

using ClockGettime = int (*)(clockid_t, timespec*);

// What each slot's thread of this process waits for in sleepUntilWoken, and
// whether it was woken for it (process-local: the tags are this process's).
std::atomic<const void*> waitingFor[kSlots];
std::atomic<std::uint32_t> wokenFor[kSlots];

void notifyKeeper() {
    page->changed.fetch_add(1);
    if (page->keeperAsleep.load() != 0) futexWake(&page->changed);
}

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void onThreadExit(void* value) {
    const int slot = static_cast<int>(reinterpret_cast<std::intptr_t>(value)) - 1;
    if (page == nullptr || slot < 0 || slot >= kSlots) return;
    if (slot == tlsSlot) tlsSlot = -1;
    page->threadEnded.store(wallNow());
    page->slots[slot].state.store(kFree);
    notifyKeeper();  // a thread that held the clock is gone
}

// The slot of the calling thread, taken on its first call; null when every slot is taken.
Slot* mySlot() {
    if (page == nullptr) return nullptr;
    if (tlsSlot < 0) {
        const int slot = claimSlot();
        if (slot < 0) return nullptr;
        adoptSlot(slot);
    }
    return &page->slots[tlsSlot];
}

void resetPolling() {
    sameReads = 0;
    pollStep = kFirstPollStep;
}

std::int64_t clockNow() { return page->now.load(std::memory_order_acquire); }

// Waits until `deadline` on the calling thread's slot, which the keeper wakes;
// first the thread's own time, if it is later (what it owes, call-charge.h).
// A wait ends when the keeper has woken it, not when the clock passes its
// time: the keeper wakes one thread at a time, so that threads due together
// run in a fixed order.
WaitEnd waitOnClock(std::int64_t asked) {
    waitBegins();
    Slot* s = mySlot();
    const std::int64_t deadline = beginOwnWait(asked);
    if (s == nullptr) {  // no slot: follow the clock from outside
        WaitEnd end = WaitEnd::Reached;
        while (clockNow() < deadline) {
            const timespec slice = toTimespec(kSliceNs);
            if (syscall(SYS_nanosleep, &slice, nullptr) != 0 && errno == EINTR) {
                end = WaitEnd::Interrupted;
                break;
            }
        }
        endOwnWait();
        return end;
    }
    if (clockNow() >= deadline) {
        endOwnWait();
        return WaitEnd::Reached;
    }
    bool published = false;
    for (;;) {
        const std::uint32_t seq = s->wake.load(std::memory_order_acquire);
        if (s->state.load() != kWaiting) {
            if (published && clockNow() >= deadline) break;  // woken for it
            // (Re)published: the keeper may have woken this slot for an
            // earlier wait that ended by itself just before this one began.
            s->deadline.store(deadline);
            s->state.store(kWaiting);
            published = true;
            notifyKeeper();
            continue;  // the keeper may have moved the clock meanwhile
        }
        if (futexWait(&s->wake, seq) != 0 && errno == EINTR) {
            endWait();
            return WaitEnd::Interrupted;
        }
    }
    endWait();
    return WaitEnd::Reached;
}

long futexWaitFor(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::int64_t ns) {
    const timespec relative = toTimespec(ns);
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

void noteClockRead(std::int64_t now) {
    if (!active()) return;
    if (now != lastRead) {
        lastRead = now;
        sameReads = 0;
        return;
    }
    if (++sameReads < kPollingReads) return;
    sameReads = 0;
    const std::int64_t step = pollStep;
    pollStep = pollStep * 2 > kLongestPollStep ? kLongestPollStep : pollStep * 2;
    waitOnClock(now + step);
}

// Once the program ends (exit, or a return from main), what it still does (a
// sanitizer's report, destructors) takes no simulated time: the exiting
// thread holds the clock, also while it waits for a moment (see clock-keeper.h).
void onExit() {
    if (Slot* s = mySlot()) {
        s->since.store(wallNow());
        s->state.store(kExiting);
    }
}

void onForkChild() {
    startAfresh();
    tlsSlot = -1;  // the parent's slot stays the parent's
    usbDepth = 0;
    forgetHorizon();  // the child owes what its parent owed, among other threads
    if (Slot* s = mySlot(); s == nullptr) return;
}

__attribute__((constructor)) void attach() {
    const char* path = std::getenv(kPageVariable);
    if (path == nullptr || *path == '\0') return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* mapped = mmap(nullptr, sizeof(ClockPage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return;
    auto* candidate = static_cast<ClockPage*>(mapped);
    if (candidate->magic != kPageMagic || candidate->version != kPageVersion) {
        munmap(mapped, sizeof(ClockPage));
        return;
    }
    if (pthread_key_create(&slotKey, onThreadExit) != 0) return;
    page = candidate;
    noteStartingProcessors();
    pthread_atfork(nullptr, nullptr, onForkChild);
    mySlot();
    checkTimedWaits();
    std::atexit(onExit);
}

// The start-up check's clock: moves to the deadline of a waiting slot at once.
struct OwnKeeper {
    ClockPage* page;
    std::atomic<bool> done{false};
};

void* keepOwnClock(void* raw) {
    auto& keeper = *static_cast<OwnKeeper*>(raw);
    ClockPage& own = *keeper.page;
    while (!keeper.done.load()) {
        const std::uint32_t seen = own.changed.load();
        for (int i = 0; i < own.slotsUsed.load(); ++i) {
            Slot& s = own.slots[i];
            const std::int64_t deadline = s.deadline.load();
            if (s.state.load() != kWaiting || deadline == kNoDeadline) continue;
            if (deadline > own.now.load()) own.now.store(deadline, std::memory_order_release);
            std::uint32_t expected = kWaiting;
            s.state.compare_exchange_strong(expected, kRunning);  // woken, as the launcher's keeper does
            s.wake.fetch_add(1, std::memory_order_release);
            futexWake(&s.wake);
        }
        own.keeperAsleep.store(1);
        const timespec longest = toTimespec(1'000'000);  // bounded: a wake can come before the flag is seen
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&own.changed), FUTEX_WAIT, seen, &longest, nullptr, 0);
        own.keeperAsleep.store(0);
    }
    return nullptr;
}

}  // namespace

bool onOwnClock(void (*check)(void* context), void* context) {
    static ClockPage own;
    own.monotonicBase = page->monotonicBase;
    own.realtimeBase = page->realtimeBase;
    own.boottimeBase = page->boottimeBase;
    OwnKeeper keeper{&own};
    static const auto create =
        next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    pthread_t thread;
    if (create(&thread, nullptr, keepOwnClock, &keeper) != 0) return false;
    ClockPage* const run = page;
    const int runSlot = tlsSlot, runDepth = usbDepth;
    const std::int64_t runDebt = setDebt(0);
    page = &own;
    tlsSlot = -1;
    usbDepth = 0;
    check(context);
    page = run;
    tlsSlot = runSlot;
    usbDepth = runDepth;
    setDebt(runDebt);
    lastRead = -1;
    resetPolling();
    pthread_setspecific(slotKey, reinterpret_cast<void*>(static_cast<std::intptr_t>(runSlot) + 1));
    keeper.done.store(true);
    futexWake(&own.changed);
    pthread_join(thread, nullptr);
    return true;
}

long futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

ClockPage* clockPage() { return page; }

bool clockPresent() { return page != nullptr; }
bool active() { return page != nullptr && usbDepth == 0; }

std::int64_t simNow() { return clockNow() + debt(); }

int slotIndex() { return tlsSlot; }

bool waitOver(std::int64_t deadline) {
    if (clockNow() < deadline) return false;
    const Slot* s = tlsSlot < 0 ? nullptr : &page->slots[tlsSlot];
    return s == nullptr || s->state.load() != kWaiting;
}

std::int64_t wallNow() {
    static const auto real = next<ClockGettime>("clock_gettime");
    timespec t{};
    if (real != nullptr) real(CLOCK_MONOTONIC, &t);
    else syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &t);
    return toNs(t);
}

std::int64_t clockBase(clockid_t clock) {
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_REALTIME_ALARM:
        case CLOCK_TAI:
            return page->realtimeBase;
        case CLOCK_BOOTTIME:
        case CLOCK_BOOTTIME_ALARM:
            return page->boottimeBase;
        default:
            return page->monotonicBase;
    }
}

bool readClock(clockid_t clock, std::int64_t& ns) {
    if (page == nullptr) return false;
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_REALTIME_ALARM:
        case CLOCK_TAI:
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_BOOTTIME:
        case CLOCK_BOOTTIME_ALARM:
            break;
        default:
            return false;  // CPU-time clocks measure the program's own work
    }
    if (paysForCalls()) {
        chargeCall();
    } else {
        noteClockRead(clockNow());
    }
    ns = clockBase(clock) + simNow();
    return true;
}

std::int64_t toSim(clockid_t clock, std::int64_t clockNs) { return clockNs - clockBase(clock); }

WaitEnd sleepUntil(std::int64_t deadline) {
    resetPolling();
    return waitOnClock(deadline);
}

WaitEnd sleepUntilWoken(std::int64_t asked, const void* tag, void (*release)(void*), void* context) {
    Slot* s = mySlot();
    if (s == nullptr) return WaitEnd::NoSlot;
    waitBegins();
    const int slot = tlsSlot;
    const std::int64_t deadline = beginOwnWait(asked);
    resetPolling();
    wokenFor[slot].store(0);
    waitingFor[slot].store(tag);
    release(context);
    WaitEnd end = WaitEnd::Reached;
    bool published = false;
    for (;;) {
        const std::uint32_t seq = s->wake.load(std::memory_order_acquire);
        if (wokenFor[slot].load() != 0) {
            end = WaitEnd::Woken;
            break;
        }
        if (s->state.load() != kWaiting) {  // as in waitOnClock
            if (published && clockNow() >= deadline) break;  // the keeper woke it for its time
            s->deadline.store(deadline);
            s->state.store(kWaiting);
            published = true;
            notifyKeeper();
            continue;
        }
        futexWaitFor(&s->wake, seq, kOutsideWakeNs);
    }
    waitingFor[slot].store(nullptr);
    endWait();
    return end;
}

void wakeWaiters(const void* tag) {
    if (page == nullptr) return;
    const int used = page->slotsUsed.load();
    for (int i = 0; i < used; ++i) {
        if (waitingFor[i].load() != tag) continue;
        wokenFor[i].store(1);
        // Woken, it holds the clock until it runs, as a thread the keeper wakes:
        // still waiting until it is scheduled, it would let the clock run to its time-out.
        page->slots[i].since.store(wallNow());
        std::uint32_t waiting = kWaiting;
        page->slots[i].state.compare_exchange_strong(waiting, kRunning);
        page->slots[i].wake.fetch_add(1, std::memory_order_release);
        futexWake(&page->slots[i].wake);
    }
}

void waitForTurn() {
    Slot* s = mySlot();
    if (s == nullptr) return;
    s->deadline.store(clockNow());
    s->state.store(kWaiting);
    notifyKeeper();
    for (;;) {
        const std::uint32_t seq = s->wake.load(std::memory_order_acquire);
        if (s->state.load() != kWaiting) break;
        futexWait(&s->wake, seq);  // a signal meanwhile: still its turn to come
    }
    endWait();
}

void beginWait(std::int64_t asked) {
    waitBegins();
    const std::int64_t deadline = beginOwnWait(asked);
    Slot* s = mySlot();
    resetPolling();
    if (s == nullptr) return;
    s->deadline.store(deadline);
    s->state.store(kWaiting);
    notifyKeeper();
}

void keepWaiting(std::int64_t deadline) {
    Slot* s = mySlot();
    if (s == nullptr || s->state.load() == kWaiting || simNow() >= deadline) return;
    s->deadline.store(deadline);
    s->state.store(kWaiting);
    notifyKeeper();
}

void endWait() {
    waitEnded();
    endOwnWait();
    forgetHorizon();
    Slot* s = mySlot();
    if (s == nullptr) return;
    s->since.store(wallNow());
    s->state.store(kRunning);
}

void beginUsb() {
    if (page == nullptr || usbDepth++ > 0) return;
    resetPolling();
    if (Slot* s = mySlot()) {
        s->since.store(wallNow());
        s->state.store(kInUsb);
    }
}

void endUsb() {
    if (page == nullptr || --usbDepth > 0) return;
    if (Slot* s = mySlot()) {
        s->since.store(wallNow());
        s->state.store(kRunning);
    }
}

int claimSlot() {
    if (page == nullptr) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = page->slots[i];
        std::uint32_t expected = kFree;
        if (!s.state.compare_exchange_strong(expected, kClaiming)) continue;
        s.since.store(wallNow());
        s.deadline.store(kNoDeadline);
        s.pid.store(getpid());
        s.tid.store(0);
        std::int32_t used = page->slotsUsed.load();
        while (used < i + 1 && !page->slotsUsed.compare_exchange_weak(used, i + 1)) {
        }
        s.state.store(kRunning);
        return i;
    }
    return -1;
}

void adoptSlot(int slot) {
    const pid_t pid = getpid(), tid = threadId();
    // A slot left with this thread's id belonged to the program this process
    // ran before an exec: it is gone.
    for (int i = 0; i < page->slotsUsed.load(); ++i) {
        Slot& s = page->slots[i];
        if (i != slot && s.tid.load() == tid && s.pid.load() == pid && s.state.load() != kFree) s.state.store(kFree);
    }
    page->slots[slot].tid.store(tid);
    tlsSlot = slot;
    pthread_setspecific(slotKey, reinterpret_cast<void*>(static_cast<std::intptr_t>(slot) + 1));
}

void releaseSlot(int slot) {
    if (page == nullptr || slot < 0) return;
    page->slots[slot].state.store(kFree);
    notifyKeeper();
}

}  // namespace sim::clock::shim
