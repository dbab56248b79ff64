/* Drives robots 1..N of the swarm world (default 100): each straight on, and
 * turning away from what is ahead; one pass over all robots every 10 ms.
 *   swarm-driver [robots]   (for the speed of mirevo-sim, see simulated-speed.sh) */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

int main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 100;
    if (count < 1 || count > 100) count = 100;
    int32_t robots[100];
    for (int i = 0; i < count; ++i) robots[i] = i + 1;
    startCommunication(robots, count);
    for (;;) {
        for (int i = 0; i < count; ++i) {
            int32_t prox[8];
            getAllProximity(robots[i], prox);
            const int turn = prox[0] > 150 || prox[1] > 150 || prox[7] > 150;
            setLeftSpeed(robots[i], turn ? 20 : 30);
            setRightSpeed(robots[i], turn ? -20 : 30);
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}
