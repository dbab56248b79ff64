/* The public headers compile as C, and a C program links the shared library by
 * the functions' plain names. */
#include "mirevo.h"
#include "mirevo-transport.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const int32_t addresses[2] = {0x101, 0x102};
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
    if (speed(-3) != 3 || speed(3) != 0x83) failures++;
    if (MIREVO_MAX_ROBOTS != 100 || MIREVO_PROXIMITY_SENSORS != 8 || MIREVO_GROUND_SENSORS != 4) failures++;
    /* Each link error has a text of its own; any other value the unknown one. */
    {
        const int32_t codes[] = {MIREVO_LINK_OK, MIREVO_LINK_NO_DONGLE, MIREVO_LINK_NO_PERMISSION, MIREVO_LINK_BUSY,
                                 MIREVO_LINK_TRANSFER_ERROR};
        const int32_t unknown[] = {-1, MIREVO_LINK_TRANSFER_ERROR + 1, INT32_MIN, INT32_MAX};
        const char *unknownText = getLinkErrorText(-1);
        size_t i, j;
        if (unknownText == NULL || strcmp(unknownText, "unknown link error") != 0) failures++;
        for (i = 0; i < sizeof unknown / sizeof unknown[0]; i++)
            if (getLinkErrorText(unknown[i]) == NULL || strcmp(getLinkErrorText(unknown[i]), unknownText) != 0) {
                fprintf(stderr, "link error %d: not the unknown one\n", (int)unknown[i]);
                failures++;
            }
        for (i = 0; i < sizeof codes / sizeof codes[0]; i++) {
            const char *text = getLinkErrorText(codes[i]);
            if (text == NULL || text[0] == '\0' || strchr(text, '\n') != NULL || strcmp(text, unknownText) == 0) {
                fprintf(stderr, "link error %d: no text of its own\n", (int)codes[i]);
                failures++;
                continue;
            }
            for (j = 0; j < i; j++)
                if (strcmp(text, getLinkErrorText(codes[j])) == 0) {
                    fprintf(stderr, "link errors %d and %d: the same text\n", (int)codes[j], (int)codes[i]);
                    failures++;
                }
        }
        if (strcmp(getLinkErrorText(MIREVO_LINK_BUSY), "another program holds the dongle") != 0) failures++;
    }
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
