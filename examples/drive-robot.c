/* Drives one robot on a slow curve for a few seconds and prints its odometry.
 *
 *   usage: drive-robot [ADDRESS [SECONDS]]      (robot 1 for 3 s by default)
 *
 * Without a dongle, run it against a simulated robot:
 *   mirevo-sim --robots 1 -- ./drive-robot 1 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200112L /* nanosleep */
#endif
#include <stdio.h>
#include <stdlib.h>

#include "mirevo.h"

#if defined(_WIN32)
#include <windows.h>
static void sleepMs(int ms) { Sleep((DWORD)ms); }
#else
#include <time.h>
static void sleepMs(int ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}
#endif

static void printOdometry(int32_t address, double seconds) {
    printf("t %4.1f s   x %5d   y %5d   heading %3d deg   steps %d / %d\n", seconds,
           (int)getOdomXpos(address), (int)getOdomYpos(address), (int)getOdomTheta(address),
           (int)getLeftMotSteps(address), (int)getRightMotSteps(address));
}

int main(int argc, char **argv) {
    int32_t address = argc > 1 ? (int32_t)atoi(argv[1]) : 1;
    const double seconds = argc > 2 ? atof(argv[2]) : 3.0;
    const int periodMs = 200;

    printf("libpc-side-mirevo-library %s, driving robot %d\n", MIREVO_VERSION_STRING, (int)address);
    startCommunication(&address, 1);

    /* startCommunication returns at once, dongle or not: ask. */
    if (!dongleIsConnected()) {
        fprintf(stderr, "no dongle: plug it in (and see docs/library.md on USB permissions)\n");
        stopCommunication();
        return 1;
    }
    if (waitForUpdate(address, 1000000) != 0) {
        fprintf(stderr, "robot %d does not answer: is it switched on?\n", (int)address);
        stopCommunication();
        return 1;
    }

    setGreen(address, 60);
    setLeftSpeed(address, 20);
    setRightSpeed(address, 30);
    for (int tick = 0; tick * periodMs < seconds * 1000; ++tick) {
        sleepMs(periodMs);
        printOdometry(address, (tick + 1) * periodMs / 1000.0);
    }

    /* The robot keeps its last speeds after the link stops: stop the wheels and
     * wait until a packet carrying the stop has been answered. */
    setLeftSpeed(address, 0);
    setRightSpeed(address, 0);
    setGreen(address, 0);
    waitForUpdate(address, 500000);
    stopCommunication();
    return 0;
}
