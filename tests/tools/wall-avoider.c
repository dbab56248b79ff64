/* A small program a user could write against the public header alone: it
 * drives one robot forward, green; bends away from what it sees beside it,
 * blue; and turns on the spot, red, when something is ahead. With no
 * argument it asks for the robot's address on standard input. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

static void pause10ms(void) {
    struct timespec t = {0, 10 * 1000 * 1000};
    nanosleep(&t, NULL);
}

int main(int argc, char **argv) {
    long address = 1;
    if (argc > 1) {
        address = strtol(argv[1], NULL, 10);
    } else {
        printf("address: ");
        fflush(stdout);
        if (scanf("%ld", &address) != 1) {
            fprintf(stderr, "wall-avoider: no address given\n");
            return 1;
        }
    }
    int32_t robots[1] = {(int32_t)address};
    startCommunication(robots, 1);
    printf("wall-avoider: driving robot %ld\n", address);
    fflush(stdout);
    for (;;) {
        int32_t prox[8];
        getAllProximity(robots[0], prox);
        const int32_t left = prox[7] + prox[6] / 2, right = prox[1] + prox[2] / 2, front = prox[0];
        int8_t leftSpeed = 30, rightSpeed = 30;
        uint8_t red = 0, green = 60, blue = 0;  /* green: straight on */
        if (front > 150) {                      /* red: something ahead, turn on the spot */
            const int towardsRight = left >= right;
            leftSpeed = towardsRight ? 25 : -25;
            rightSpeed = towardsRight ? -25 : 25;
            red = 80;
            green = 0;
        } else if (left > 100 || right > 100) { /* blue: something beside, bend away from it */
            leftSpeed = left > right ? 30 : 8;
            rightSpeed = left > right ? 8 : 30;
            green = 0;
            blue = 80;
        }
        setLeftSpeed(robots[0], leftSpeed);
        setRightSpeed(robots[0], rightSpeed);
        setRed(robots[0], red);
        setGreen(robots[0], green);
        setBlue(robots[0], blue);
        pause10ms();
    }
}
