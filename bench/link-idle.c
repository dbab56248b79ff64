/* A program that runs the link for one robot and otherwise does nothing: first
 * the link exchanging, then paused, then stopped with the dongle closed. Each
 * phase lasts the given seconds; it prints a line as each phase begins.
 *   link-idle [seconds]   (for measuring what mirevo-sim costs, see launcher-cpu.sh) */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "mirevo.h"

int main(int argc, char **argv) {
    const unsigned seconds = argc > 1 ? (unsigned)atoi(argv[1]) : 5;
    const int32_t robot[1] = {1};
    startCommunication(robot, 1);
    printf("running\n");
    fflush(stdout);
    sleep(seconds + 1); /* outlasts the measurement of the phase */
    stopTransferData();
    printf("paused\n");
    fflush(stdout);
    sleep(seconds + 1); /* outlasts the measurement of the phase */
    stopCommunication();
    printf("stopped\n");
    fflush(stdout);
    sleep(seconds + 1); /* outlasts the measurement of the phase */
    return 0;
}
