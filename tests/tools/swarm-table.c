/* Drives robots 1..COUNT through the library (as bench/swarm-driver does, but for a
 * while only: tests build without the benchmarks) for SECONDS of its own clock:
 * each drives ahead and turns on the spot while something is close in front,
 * so that they meet walls, obstacles and each other. Then it stops the link,
 * waits, and prints what its table holds of each robot, one line each:
 *   ADDRESS prox0..7 ambient0..7 ground0..3 groundAmbient0..3 accX accY accZ
 *   battery selector tvRemote charging odomX odomY odomTheta leftSteps rightSteps
 *   usage: swarm-table COUNT SECONDS */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "mirevo.h"

static void pauseMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static void printAll(const int32_t *values, int count) {
    for (int i = 0; i < count; ++i) printf(" %d", (int)values[i]);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: swarm-table COUNT SECONDS\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const long rounds = (long)(atof(argv[2]) * 100); /* one every 10 ms */
    if (count < 1 || count > 100 || rounds < 1) return 2;
    int32_t robots[100];
    for (int i = 0; i < count; ++i) robots[i] = i + 1;
    startCommunication(robots, count);
    for (long round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            int32_t prox[8];
            getAllProximity(robots[i], prox);
            const int blocked = prox[0] > 700 || prox[1] > 800 || prox[7] > 800; /* close: they touch */
            /* Each robot turns its own way, and some drive faster: they cross paths. */
            const int turn = (i % 2 == 0) ? 20 : -20, ahead = 25 + 5 * (i % 4);
            setLeftSpeed(robots[i], blocked ? turn : ahead);
            setRightSpeed(robots[i], blocked ? -turn : ahead);
            setGreen(robots[i], blocked ? 0 : 50);
            setRed(robots[i], blocked ? 50 : 0);
        }
        pauseMs(10);
    }
    stopCommunication(); /* after the exchange under way: the table holds still */
    pauseMs(300);
    for (int i = 0; i < count; ++i) {
        const int32_t a = robots[i];
        int32_t values[8];
        printf("%d", (int)a);
        getAllProximity(a, values);
        printAll(values, 8);
        getAllProximityAmbient(a, values);
        printAll(values, 8);
        getAllGround(a, values);
        printAll(values, 4);
        getAllGroundAmbient(a, values);
        printAll(values, 4);
        printf(" %d %d %d %d %d %d %d %d %d %d %d %d\n", (int)getAccX(a), (int)getAccY(a), (int)getAccZ(a),
               (int)getBatteryAdc(a), (int)getSelector(a), (int)getTVRemoteCommand(a), (int)robotIsCharging(a),
               (int)getOdomXpos(a), (int)getOdomYpos(a), (int)getOdomTheta(a), (int)getLeftMotSteps(a),
               (int)getRightMotSteps(a));
    }
    fflush(stdout);
    return 0;
}
