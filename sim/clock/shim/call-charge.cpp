#include "call-charge.h"

#include <algorithm>

#include "shim-core.h"

namespace sim::clock::shim {
namespace {

// A thread alone on the clock (no other waits for a time) still pays this
// often, so that the world keeps up with it.
constexpr std::int64_t kLongestDebt = 1'000'000;  // simulated ns

__thread std::int64_t owed = 0;
__thread std::int64_t ownTime = 0;   // during a wait: the thread's own time when it began
__thread std::int64_t horizon = -1;  // the earliest time another thread waits for; -1: to be looked up
__thread int depth = 0;              // calls into the library under way on this thread
__thread bool libraryThread = false;

std::int64_t clockNow() { return clockPage()->now.load(std::memory_order_acquire); }

// Looked up once each time the thread begins to run: while it runs, the
// others wait (the keeper wakes one thread at a time), so it stands.
std::int64_t earliestOtherWait() {
    const ClockPage* page = clockPage();
    const int self = slotIndex();
    std::int64_t earliest = kNoDeadline;
    const int used = page->slotsUsed.load();
    for (int i = 0; i < used; ++i) {
        const Slot& s = page->slots[i];
        if (i == self || s.state.load() != kWaiting) continue;
        earliest = std::min(earliest, s.deadline.load());
    }
    return earliest;
}

}  // namespace

bool paysForCalls() { return active() && !libraryThread && depth == 0; }

std::int64_t debt() { return owed; }

void chargeCall() {
    if (!paysForCalls()) return;
    const std::int64_t cost = clockPage()->callCost;
    if (cost <= 0) return;
    owed += cost;
    if (horizon < 0) horizon = earliestOtherWait();
    if (owed >= kLongestDebt || clockNow() + owed > horizon) payDebt();
}

void payDebt() {
    if (owed == 0 || !active()) return;
    sleepUntil(clockNow() + owed);  // takes the debt: see beginOwnWait
}

std::int64_t beginOwnWait(std::int64_t deadline) {
    ownTime = std::max(ownTime, clockNow() + owed);  // a wait on descriptors begins again as its timers change
    owed = 0;
    return std::max(deadline, ownTime);
}

void endOwnWait() {
    owed = std::max<std::int64_t>(0, ownTime - clockNow());
    ownTime = 0;
}

void forgetHorizon() { horizon = -1; }

void enterLibrary() {
    chargeCall();
    ++depth;
}

void leaveLibrary() { --depth; }

bool insideLibrary() { return depth > 0; }

void becomeLibraryThread() { libraryThread = true; }

std::int64_t setDebt(std::int64_t value) {
    const std::int64_t before = owed;
    owed = value;
    ownTime = 0;
    horizon = -1;
    return before;
}

}  // namespace sim::clock::shim
