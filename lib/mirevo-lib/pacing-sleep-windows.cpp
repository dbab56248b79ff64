// Windows: a high-resolution waitable timer, waited on together with an event
// that a wake sets.
#include <windows.h>
#include <timeapi.h>

#include "mirevo-lib/pacing-sleep.h"

namespace mirevo {
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Auto-reset: one sleep takes each wake; set before any sleep, it waits for the next.
HANDLE wakeEvent() {
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

// Windows' sleeps (and winpthreads' nanosleep on them) end on whole timer ticks:
// 1 ms at best, 15.6 ms by default. A high-resolution waitable timer wakes within
// a fraction of a millisecond. Windows before 10 (1803) has none: there the
// system's tick is raised to 1 ms while the thread lives.
class ThreadTimer {
  public:
    ThreadTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (handle_ == nullptr) {
            handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            finerTick_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
    }
    ~ThreadTimer() {
        if (handle_ != nullptr) CloseHandle(handle_);
        if (finerTick_) timeEndPeriod(1);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    enum class Outcome { Elapsed, Woken, Failed };

    Outcome wait(std::chrono::nanoseconds span) {
        if (handle_ == nullptr) return Outcome::Failed;
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>((span.count() + 99) / 100);  // relative, in 100 ns
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return Outcome::Failed;
        const HANDLE handles[] = {handle_, wakeEvent()};
        switch (WaitForMultipleObjects(wakeEvent() != nullptr ? 2 : 1, handles, FALSE, INFINITE)) {
            case WAIT_OBJECT_0: return Outcome::Elapsed;
            case WAIT_OBJECT_0 + 1: return Outcome::Woken;
            default: return Outcome::Failed;
        }
    }

  private:
    HANDLE handle_ = nullptr;
    bool finerTick_ = false;
};

}  // namespace

void pacingSleepUntil(std::chrono::steady_clock::time_point deadline) {
    thread_local ThreadTimer timer;  // one per communication thread, closed as it ends
    // The timer runs on the system's interrupt time, not on the steady clock:
    // wait again for whatever it left.
    for (auto left = deadline - std::chrono::steady_clock::now(); left.count() > 0;
         left = deadline - std::chrono::steady_clock::now()) {
        switch (timer.wait(left)) {
            case ThreadTimer::Outcome::Elapsed: continue;
            case ThreadTimer::Outcome::Woken: return;
            case ThreadTimer::Outcome::Failed: {
                // Whole milliseconds, rounded up: never before the deadline.
                const auto ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
                if (wakeEvent() == nullptr) Sleep(ms);
                else if (WaitForSingleObject(wakeEvent(), ms) == WAIT_OBJECT_0) return;
            }
        }
    }
}

void wakePacingSleep() {
    if (wakeEvent() != nullptr) SetEvent(wakeEvent());
}

}  // namespace mirevo
