/* Drives robots 1..N of the swarm world (default 100): each straight on, and
 * turning away from what is ahead; one pass over all robots every 10 ms. Given
 * marks (seconds since its start, e.g. 60,600), it prints "at S s" on its
 * clock as each one passes, so that a script can look at the launcher then.
 *   swarm-driver [robots] [marks]   (see simulated-speed.sh, rss-growth.sh) */
#define _POSIX_C_SOURCE 200809L /* nanosleep, clock_gettime */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 100;
    if (count < 1 || count > 100) count = 100;
    const char *marks = argc > 2 ? argv[2] : "";
    int32_t robots[100];
    for (int i = 0; i < count; ++i) robots[i] = i + 1;
    const double start = seconds();
    startCommunication(robots, count);
    for (;;) {
        for (int i = 0; i < count; ++i) {
            int32_t prox[8];
            getAllProximity(robots[i], prox);
            const int turn = prox[0] > 150 || prox[1] > 150 || prox[7] > 150;
            setLeftSpeed(robots[i], turn ? 20 : 30);
            setRightSpeed(robots[i], turn ? -20 : 30);
        }
        char *end = NULL;
        const double mark = strtod(marks, &end);
        if (end != marks && seconds() - start >= mark) {
            printf("at %g s\n", mark);
            fflush(stdout);
            marks = *end == ',' ? end + 1 : end;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}
