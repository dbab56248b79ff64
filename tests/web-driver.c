/* Drives robots 1..COUNT, each in an LED colour of its own: forward, turning
 * away from what it sees ahead or beside it. With --still the robots stand,
 * and every 50 ms it prints what robot 1 reports as the program sees it:
 *   "robot 1 prox P0 .. P7 ground G0 .. G3 battery B".
 * With --clock it prints, every 10 ms, the seconds its own monotonic clock has
 * passed since it started: "clock S".
 *   web-driver COUNT [--still|--clock]   (for the live page's tests and benchmark) */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mirevo.h"

static double monotonicSeconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void pauseMs(long ms) {
    struct timespec t = {0, ms * 1000 * 1000};
    nanosleep(&t, NULL);
}

int main(int argc, char **argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 1;
    const int still = argc > 2 && strcmp(argv[2], "--still") == 0;
    const int clock = argc > 2 && strcmp(argv[2], "--clock") == 0;
    const double start = monotonicSeconds();
    if (count < 1 || count > 100) {
        fprintf(stderr, "web-driver: COUNT is 1..100\n");
        return 2;
    }
    int32_t robots[100];
    for (int i = 0; i < count; ++i) robots[i] = i + 1;
    startCommunication(robots, count);
    for (unsigned tick = 0;; ++tick) {
        for (int i = 0; i < count; ++i) {
            int32_t prox[8];
            getAllProximity(robots[i], prox);
            const int32_t left = prox[7] + prox[6] / 2, right = prox[1] + prox[2] / 2;
            int leftSpeed = 25, rightSpeed = 25;
            if (prox[0] > 150 || prox[7] > 300 || prox[1] > 300) {
                leftSpeed = left >= right ? 20 : -20;
                rightSpeed = -leftSpeed;
            } else if (left > 100 || right > 100) {
                leftSpeed = left > right ? 25 : 8;
                rightSpeed = left > right ? 8 : 25;
            }
            if (still) leftSpeed = rightSpeed = 0;
            setLeftSpeed(robots[i], (int8_t)leftSpeed);
            setRightSpeed(robots[i], (int8_t)rightSpeed);
            /* a hue of its own: three levels chosen from the address */
            setRed(robots[i], (uint8_t)(i * 37 % 100));
            setGreen(robots[i], (uint8_t)(i * 61 % 100));
            setBlue(robots[i], (uint8_t)(i * 83 % 100 + 10));
        }
        if (still && tick % 5 == 0) {
            int32_t prox[8], ground[4];
            getAllProximity(1, prox);
            getAllGround(1, ground);
            printf("robot 1 prox");
            for (int s = 0; s < 8; ++s) printf(" %d", (int)prox[s]);
            printf(" ground");
            for (int s = 0; s < 4; ++s) printf(" %d", (int)ground[s]);
            printf(" battery %d\n", (int)getBatteryAdc(1));
            fflush(stdout);
        }
        if (clock) {
            printf("clock %.3f\n", monotonicSeconds() - start);
            fflush(stdout);
        }
        pauseMs(10);
    }
}
