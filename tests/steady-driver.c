/* An open-loop program: it drives robot 1 with fixed speeds and colours that
 * change at fixed times of its own clock, and reads nothing back, so that the
 * same run sends the same command packets at the same simulated times. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <time.h>

#include "mirevo.h"

static void pause(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(void) {
    int32_t robots[1] = {1};
    startCommunication(robots, 1);
    pause(100);
    setLeftSpeed(1, 20);
    setRightSpeed(1, 30);
    setRed(1, 60);
    pause(1000);
    setLeftSpeed(1, -15);
    setRightSpeed(1, 15);
    setRed(1, 0);
    setBlue(1, 70);
    for (;;) pause(1000);
}
