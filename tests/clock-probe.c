/* A program that waits in every way a program can and says how long each wait
 * lasted on its own clocks: under the launcher's simulated time each must last
 * its simulated length, however fast the launcher runs the world. With a
 * number N it instead prints its clock once per N ms of sleep (for --duration);
 * with "join" it ends at once, and at its exit waits for a thread that sleeps 1 s. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static int64_t monotonicNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Goes through gettimeofday, so that this call is covered as well as clock_gettime; the result has
   a resolution of 1 us. */
static int64_t realtimeNs(void) {
    struct timeval t;
    gettimeofday(&t, NULL);
    return (int64_t)t.tv_sec * 1000000000LL + (int64_t)t.tv_usec * 1000;
}

/* Set first thing in main; the "program time" lines count from it. */
static int64_t start;

/* Prints the elapsed ns on the monotonic clock, then on the real-time clock: a 250 ms wait should
   give two numbers near 250000000. */
static void report(const char *name, int64_t began, int64_t beganReal) {
    printf("%s %lld %lld\n", name, (long long)(monotonicNs() - began), (long long)(realtimeNs() - beganReal));
    fflush(stdout);
}

/* A braced block may be passed as the statement as long as its commas stand inside parentheses; a
   bare comma would split the macro argument. */
#define MEASURE(name, statement)                           \
    do {                                                   \
        int64_t began = monotonicNs(), real = realtimeNs(); \
        statement;                                         \
        report(name, began, real);                         \
    } while (0)

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cond;
static pthread_cond_t initialised = PTHREAD_COND_INITIALIZER;  /* on the real-time clock */

/* Its 300 ms run alongside the main thread's sleep of 1 s, so two waits of different length
   overlap. */
static void *sleeper(void *unused) {
    (void)unused;
    struct timespec t = {0, 300 * 1000 * 1000};
    MEASURE("thread-nanosleep", nanosleep(&t, NULL));
    return NULL;
}

static void timedCondWait(pthread_cond_t *on, clockid_t clock, int64_t ns) {
    struct timespec until;
    clock_gettime(clock, &until);
    int64_t end = (int64_t)until.tv_sec * 1000000000LL + until.tv_nsec + ns;
    until.tv_sec = (time_t)(end / 1000000000LL);
    until.tv_nsec = (long)(end % 1000000000LL);
    pthread_mutex_lock(&mutex);
    while (pthread_cond_timedwait(on, &mutex, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&mutex);
}

/* A timed wait that another thread's signal (or broadcast) ends after 100 ms,
 * long before its 5 s time-out. */
static int told;
static int broadcast;

static void *tellAfter100ms(void *unused) {
    (void)unused;
    struct timespec t = {0, 100 * 1000 * 1000};
    nanosleep(&t, NULL);
    pthread_mutex_lock(&mutex);
    told = 1;
    if (broadcast) pthread_cond_broadcast(&cond);
    else pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
    return NULL;
}

static void signalledCondWait(int byBroadcast) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 5;
    told = 0;
    broadcast = byBroadcast;
    pthread_t teller;
    pthread_create(&teller, NULL, tellAfter100ms, NULL);
    pthread_mutex_lock(&mutex);
    while (!told && pthread_cond_timedwait(&cond, &mutex, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&mutex);
    pthread_join(teller, NULL);
}

/* The poll has no timeout of its own, so only the timer can end it. The timer has no interval and
   fires once, hence exactly 1 expiration. */
static void timerThenPoll(int64_t ns) {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    struct itimerspec value = {{0, 0}, {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)}};
    timerfd_settime(fd, 0, &value, NULL);
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, -1);
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) != sizeof expirations || expirations != 1) printf("timer read failed\n");
    close(fd);
}

/* Nothing is registered with the epoll instance, so only the timeout can end the wait. */
static void epollTimeout(int ms) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event;
    epoll_wait(ep, &event, 1, ms);
    close(ep);
}

/* The argument must stay below 1000000, as the seconds are fixed at 0. */
static void selectTimeout(long micros) {
    struct timeval t = {0, micros};
    select(0, NULL, NULL, NULL, &t);
}

/* The count is 0 and nobody posts. Unlike the condition above, sem_timedwait takes its deadline on
   the real-time clock. */
static void semaphoreTimeout(int64_t ns) {
    sem_t sem;
    sem_init(&sem, 0, 0);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    int64_t end = (int64_t)until.tv_sec * 1000000000LL + until.tv_nsec + ns;
    until.tv_sec = (time_t)(end / 1000000000LL);
    until.tv_nsec = (long)(end % 1000000000LL);
    /* A signal may interrupt the wait; trying again with the same absolute deadline does not
       extend it. */
    while (sem_timedwait(&sem, &until) != 0 && errno == EINTR) {
    }
    sem_destroy(&sem);
}

static int everyWaitOnce(void) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attributes);

    pthread_t thread;
    pthread_create(&thread, NULL, sleeper, NULL);
    struct timespec second = {1, 0};
    MEASURE("nanosleep", nanosleep(&second, NULL));
    pthread_join(thread, NULL);
    MEASURE("usleep", usleep(500000));
    MEASURE("sleep", sleep(1));
    MEASURE("clock_nanosleep-absolute", {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += 1;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL);
    });
    MEASURE("poll", poll(NULL, 0, 250));
    MEASURE("select", selectTimeout(250000));
    MEASURE("epoll_wait", epollTimeout(250));
    MEASURE("cond_timedwait", timedCondWait(&cond, CLOCK_MONOTONIC, 250000000LL));
    /* made again at the same address for the real-time clock: not taken for the monotonic one */
    pthread_cond_destroy(&cond);
    pthread_cond_init(&cond, NULL);
    MEASURE("cond_timedwait-reused", timedCondWait(&cond, CLOCK_REALTIME, 250000000LL));
    MEASURE("cond_timedwait-signalled", signalledCondWait(0));
    MEASURE("cond_timedwait-broadcast", signalledCondWait(1));
    MEASURE("cond_timedwait-static", timedCondWait(&initialised, CLOCK_REALTIME, 250000000LL));
    MEASURE("sem_timedwait", semaphoreTimeout(250000000LL));
    MEASURE("timerfd", timerThenPoll(250000000LL));
    MEASURE("time", {
        time_t before = time(NULL);
        while (time(NULL) == before) usleep(100000);
    });
    printf("program time %lld\n", (long long)(monotonicNs() - start));
    return 0;
}

static pthread_t late;

static void *sleepOneSecond(void *unused) {
    (void)unused;
    sleep(1);
    return NULL;
}

/* Runs after main has returned, while the other thread still sleeps, so the time printed includes
   its second. */
static void joinLate(void) {
    pthread_join(late, NULL);
    printf("program time %lld\n", (long long)(monotonicNs() - start));
}

int main(int argc, char **argv) {
    /* Line buffering also applies when stdout is a pipe, so a reader gets each line as it is
       printed. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    start = monotonicNs();
    if (argc < 2) return everyWaitOnce();
    if (strcmp(argv[1], "join") == 0) {
        pthread_create(&late, NULL, sleepOneSecond, NULL);
        atexit(joinLate);
        return 0;
    }
    const long every = strtol(argv[1], NULL, 10);
    for (;;) {
        /* 1500 ms is split into 1 s and 500000000 ns. The loop has no end; the process must be
           stopped from outside. */
        struct timespec t = {every / 1000, (every % 1000) * 1000000L};
        nanosleep(&t, NULL);
        printf("program time %lld\n", (long long)(monotonicNs() - start));
    }
}
