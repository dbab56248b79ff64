/* A small program a user could write against the public header alone: it
 * drives one robot forward and turns away from whatever its front sensors
 * see, green while it drives straight and red while it turns. With no
 * argument it asks for the robot's address on standard input. */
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
        if (front > 120 || left > 120 || right > 120) {
            const int towardsRight = left + front / 2 >= right;  /* turn away from the nearer side */
            setLeftSpeed(robots[0], towardsRight ? 25 : -25);
            setRightSpeed(robots[0], towardsRight ? -25 : 25);
            setRed(robots[0], 80);
            setGreen(robots[0], 0);
        } else {
            setLeftSpeed(robots[0], 30);
            setRightSpeed(robots[0], 30);
            setRed(robots[0], 0);
            setGreen(robots[0], 60);
        }
        pause10ms();
    }
}
