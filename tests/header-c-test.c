/* The public headers compile as C, and a C program links the shared library by
 * the functions' plain names. */
#include "mirevo.h"
#include "mirevo-transport.h"

#include <stdio.h>

int main(void) {
    /* The addresses become ids 0 and 1 in this order, so 0x102 is found as id 1 below. */
    const int32_t addresses[2] = {0x101, 0x102};
    /* The sevens show that the getter writes: with no reply received, the first call must turn
       them into zeros. The second call, with an unknown address, must still leave prox[0] at 0. */
    int32_t prox[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    int failures = 0;

    setRobotAddresses(addresses, 2);
    setRed(0x102, 250);
    setLeftSpeed(0x102, -20);
    turnOnFrontIRs(0x102);
    getAllProximity(0x102, prox);
    getAllProximity(0x999, prox);

    if (getIdFromAddress(0x102) != 1) failures++;
    if (getFlagTX(0x102, 0) != 0x02) failures++;
    if (getProximity(0x999, 0) != -1) failures++;
    if (prox[0] != 0) failures++;
    if (getRFQuality(0x101) != 100.0) failures++;
    if (computeVerticalAngle(1000, 0) != 90) failures++;
    if (dongleIsConnected() != 0) failures++; /* nothing opened it */
    if (getLinkError() != MIREVO_LINK_OK) failures++;
    if (getLibraryVersion() != MIREVO_VERSION) failures++;
    if (getRobotCount() != 2) failures++;
    /* Backward speeds are the bare magnitude and forward ones add 0x80, so 3 becomes 0x83. */
    if (speed(-3) != 3 || speed(3) != 0x83) failures++;
    if (MIREVO_MAX_ROBOTS != 100 || MIREVO_PROXIMITY_SENSORS != 8 || MIREVO_GROUND_SENSORS != 4) failures++;
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    /* The exit status carries the result, and the checks are counted so that one failure does not
       hide the later ones. */
    return failures == 0 ? 0 : 1;
}
