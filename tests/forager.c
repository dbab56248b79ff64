/* A simple foraging controller for robots 1..COUNT: each wanders forward and
 * pushes whatever narrow thing lies ahead (a puck fills only its front
 * sensor's cone); something wide ahead (a wall, a box, another robot: the
 * front and a front-side sensor both high) turns it away for a while, as does
 * a crowd at its sides. On the nest (its ground sensors read dark) with a
 * puck ahead, it backs off and turns, leaving the puck there.
 *   forager COUNT   (for the foraging world's picture) */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

static void pauseMs(long ms) {
    struct timespec t = {0, ms * 1000 * 1000};
    nanosleep(&t, NULL);
}

int main(int argc, char **argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 1;
    if (count < 1 || count > 100) {
        fprintf(stderr, "forager: COUNT is 1..100\n");
        return 2;
    }
    int32_t robots[100];
    int turning[100] = {0}, backing[100] = {0};
    for (int i = 0; i < count; ++i) robots[i] = i + 1;
    startCommunication(robots, count);
    for (unsigned tick = 0;; ++tick) {
        for (int i = 0; i < count; ++i) {
            int32_t prox[8], ground[4];
            getAllProximity(robots[i], prox);
            getAllGround(robots[i], ground);
            const int32_t darkest = ground[1] < ground[2] ? ground[1] : ground[2];
            const int wide = prox[0] > 200 && (prox[1] > 500 || prox[7] > 500);
            int left = 30, right = 30;
            if (backing[i] > 0) {
                --backing[i];
                left = right = -25;
                if (backing[i] == 0) turning[i] = 40 + (int)(tick % 40);
            } else if (turning[i] > 0) {
                --turning[i];
                left = 20;
                right = -20;
            } else if (darkest > 0 && darkest < 600 && prox[0] > 400) {
                backing[i] = 30;  /* a puck into the nest: leave it there */
            } else if (wide) {
                turning[i] = 20 + (int)(tick * 7 % 30);
            } else if (prox[2] > 300 || prox[6] > 300) {
                left = prox[6] > prox[2] ? 30 : 10;
                right = prox[6] > prox[2] ? 10 : 30;
            }
            setLeftSpeed(robots[i], (int8_t)left);
            setRightSpeed(robots[i], (int8_t)right);
            setGreen(robots[i], 60);
        }
        pauseMs(10);
    }
}
