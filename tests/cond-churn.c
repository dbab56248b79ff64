/* Threads that make, use and destroy condition variables on both clocks all
 * at once, at addresses that come and go (from malloc), and time out on one of
 * theirs again and again: under the launcher's simulated time each time-out
 * must last its simulated length, whichever clock the condition variable was
 * made for last at that address. Prints "waits N, wrong M" and each wrong one;
 * exits 0 when none was wrong. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kThreads = 6, kKept = 48, kRounds = 120 };
static const int64_t kWaitNs = 2000000, kSlackNs = 1000000; /* no more than 1 ms over, as the other waits */

struct Kept {
    pthread_cond_t *cond;
    clockid_t clock;
};

static int64_t nowNs(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* A real-time one is made with no attribute or with one that names its clock. */
static pthread_cond_t *made(clockid_t clock, unsigned *state) {
    pthread_cond_t *cond = malloc(sizeof *cond);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, clock);
    pthread_cond_init(cond, clock == CLOCK_REALTIME && rand_r(state) % 2 ? NULL : &attributes);
    pthread_condattr_destroy(&attributes);
    return cond;
}

static pthread_mutex_t countLock = PTHREAD_MUTEX_INITIALIZER;
static long waits, wrong;

static void *churn(void *seed) {
    unsigned state = (unsigned)(uintptr_t)seed;
    struct Kept kept[kKept];
    for (int i = 0; i < kKept; ++i) {
        kept[i].clock = rand_r(&state) % 2 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
        kept[i].cond = made(kept[i].clock, &state);
    }
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (int round = 0; round < kRounds; ++round) {
        for (int n = 0; n < 4; ++n) { /* a few made again, on either clock, maybe at the freed address */
            const int i = (int)(rand_r(&state) % kKept);
            pthread_cond_destroy(kept[i].cond);
            free(kept[i].cond);
            kept[i].clock = rand_r(&state) % 2 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
            kept[i].cond = made(kept[i].clock, &state);
        }
        const struct Kept *k = &kept[rand_r(&state) % kKept];
        const int64_t began = nowNs(CLOCK_MONOTONIC), until = nowNs(k->clock) + kWaitNs;
        const struct timespec deadline = {(time_t)(until / 1000000000LL), (long)(until % 1000000000LL)};
        pthread_mutex_lock(&mutex);
        int result;
        while ((result = pthread_cond_timedwait(k->cond, &mutex, &deadline)) == 0) {
        }
        pthread_mutex_unlock(&mutex);
        const int64_t lasted = nowNs(CLOCK_MONOTONIC) - began;
        const int bad = result != ETIMEDOUT || lasted < kWaitNs || lasted > kWaitNs + kSlackNs;
        pthread_mutex_lock(&countLock);
        ++waits;
        if (bad) {
            ++wrong;
            printf("wrong: a wait on the %s clock lasted %lld ns (result %d)\n",
                   k->clock == CLOCK_MONOTONIC ? "monotonic" : "real-time", (long long)lasted, result);
        }
        pthread_mutex_unlock(&countLock);
    }
    for (int i = 0; i < kKept; ++i) {
        pthread_cond_destroy(kept[i].cond);
        free(kept[i].cond);
    }
    return NULL;
}

int main(void) {
    pthread_t threads[kThreads];
    for (int i = 0; i < kThreads; ++i) pthread_create(&threads[i], NULL, churn, (void *)(uintptr_t)(i + 1));
    for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
    printf("waits %ld, wrong %ld\n", waits, wrong);
    return wrong == 0 && waits == (long)kThreads * kRounds ? 0 : 1;
}
