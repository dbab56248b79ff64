// The program's clocks read simulated time: the monotonic, real-time and boot
// clocks, and everything built on them.
#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "shim-core.h"

using namespace sim::clock::shim;

extern "C" {

int clock_gettime(clockid_t clock, timespec* t) {
    std::int64_t ns = 0;
    // A clock that readClock turns down, such as a CPU-time clock, is read by the real function,
    // as is every clock when the program has no clock page.
    if (readClock(clock, ns)) {
        *t = toTimespec(ns);
        return 0;
    }
    static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    return real(clock, t);
}

int gettimeofday(struct timeval* tv, void* zone) {
    std::int64_t ns = 0;
    if (readClock(CLOCK_REALTIME, ns)) {
        tv->tv_sec = static_cast<time_t>(ns / 1000000000LL);
        // The remainder below a second is cut down to whole microseconds: 1,234,567,891 ns gives 1
        // s and 234,567 us.
        tv->tv_usec = static_cast<suseconds_t>(ns % 1000000000LL / 1000);
        if (zone != nullptr) {
            auto* z = static_cast<struct timezone*>(zone);
            // Simulated time carries no time zone, so a caller that asks for one gets UTC without
            // daylight saving.
            z->tz_minuteswest = 0;
            z->tz_dsttime = 0;
        }
        return 0;
    }
    static const auto real = next<int (*)(struct timeval*, void*)>("gettimeofday");
    return real(tv, zone);
}

time_t time(time_t* out) {
    std::int64_t ns = 0;
    if (readClock(CLOCK_REALTIME, ns)) {
        const auto seconds = static_cast<time_t>(ns / 1000000000LL);
        if (out != nullptr) *out = seconds;
        return seconds;
    }
    static const auto real = next<time_t (*)(time_t*)>("time");
    return real(out);
}

int timespec_get(timespec* t, int base) {
    std::int64_t ns = 0;
    if (base == TIME_UTC && readClock(CLOCK_REALTIME, ns)) {
        *t = toTimespec(ns);
        // timespec_get reports success by returning the base it was given; 0 would mean failure.
        return base;
    }
    static const auto real = next<int (*)(timespec*, int)>("timespec_get");
    return real(t, base);
}

}  // extern "C"
