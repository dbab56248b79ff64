#include "pacing-sleep.h"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <timeapi.h>
#endif

namespace mirevo {

#if defined(_WIN32)

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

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

    // False when the timer cannot be used; the caller then sleeps another way.
    bool wait(std::chrono::nanoseconds span) {
        if (handle_ == nullptr) return false;
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>((span.count() + 99) / 100);  // relative, in 100 ns
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
        return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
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
        if (!timer.wait(left)) {
            std::this_thread::sleep_until(deadline);
            return;
        }
    }
}

#else

void pacingSleepUntil(std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); }

#endif

}  // namespace mirevo
