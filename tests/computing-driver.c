/* A program that computes for long between two waits, with the link to
 * robot 1 running, and says what its clocks read around the computation (the
 * simulated real-time clock, in ns since it started at 2000-01-01 UTC):
 *   "before NS", "after NS", "woke NS".
 * With --spin it computes for ever instead, calling nothing and never waiting. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, nanosleep */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "mirevo.h"

static const int64_t kStart = 946684800LL * 1000000000LL; /* 2000-01-01 00:00:00 UTC */

static int64_t readNs(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void pause(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Computes until this thread has run `ns` on a processor (its CPU-time clock
 * is not simulated), calling nothing else. */
static volatile uint64_t sink;
static void compute(int64_t ns) {
    const int64_t until = readNs(CLOCK_THREAD_CPUTIME_ID) + ns;
    uint64_t x = 1;
    while (readNs(CLOCK_THREAD_CPUTIME_ID) < until) {
        for (int i = 0; i < 10000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    sink = x;
}

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--spin") == 0) {
        for (uint64_t x = 1;; x = x * 6364136223846793005ULL + 1) sink = x;
    }
    int32_t robots[1] = {1};
    startCommunication(robots, 1);
    setLeftSpeed(1, 20);
    setRightSpeed(1, 20);
    pause(100);
    printf("before %lld\n", (long long)(readNs(CLOCK_REALTIME) - kStart));
    compute(500000000);
    printf("after %lld\n", (long long)(readNs(CLOCK_REALTIME) - kStart));
    pause(100);
    printf("woke %lld\n", (long long)(readNs(CLOCK_REALTIME) - kStart));
    stopCommunication();
    return 0;
}
