/* Drives one robot straight ahead until its odometry says it has gone a given
 * distance (its wheels keep turning against a wall, so it always gets there),
 * watching its accelerometer: the largest x or y reading while it drives at
 * steady speed (from 100 to 300 mm), and the lowest x reading of the whole run.
 *   usage: straight-driver ADDRESS SPEED DISTANCE-MM
 * prints: steady N lowest N */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: straight-driver ADDRESS SPEED DISTANCE-MM\n");
        return 2;
    }
    int32_t robot[1] = {(int32_t)strtol(argv[1], NULL, 10)};
    const int8_t speed = (int8_t)strtol(argv[2], NULL, 10);
    const long distance = strtol(argv[3], NULL, 10);
    startCommunication(robot, 1);
    setLeftSpeed(robot[0], speed);
    setRightSpeed(robot[0], speed);
    int steady = 0, lowest = 0;
    const struct timespec pause = {0, 2 * 1000 * 1000};
    for (long x = 0; x < distance; x = getOdomXpos(robot[0])) {
        const int ax = (int)getAccX(robot[0]), ay = (int)getAccY(robot[0]);
        if (x >= 100 && x <= 300) {
            if (abs(ax) > steady) steady = abs(ax);
            if (abs(ay) > steady) steady = abs(ay);
        }
        if (ax < lowest) lowest = ax;
        nanosleep(&pause, NULL);
    }
    printf("steady %d lowest %d\n", steady, lowest);
    stopCommunication();
    return 0;
}
