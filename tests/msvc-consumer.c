/* A program built the way Visual Studio builds one (MSVC target, lld-link,
 * the zip's MSVC import library), with no Windows SDK: no C runtime, its own
 * entry point, results in the exit status. 0 means every check held. */
#include "mirevo.h"

int __stdcall mainCRTStartup(void) {
    const int32_t robots[3] = {17, 18, 19};
    int32_t readings[MIREVO_PROXIMITY_SENSORS] = {5, 5, 5, 5, 5, 5, 5, 5};
    if (getLibraryVersion() != MIREVO_VERSION) return 1;
    setRobotAddresses(robots, 3);
    if (getRobotCount() != 3) return 2;
    if (getIdFromAddress(19) != 2) return 3;
    setRed(18, 250);
    turnOnFrontIRs(18);
    if (getFlagTX(18, 0) != 0x02) return 4;
    getAllProximity(18, readings);
    if (readings[0] != 0) return 5; /* no report yet: zero */
    if (computeVerticalAngle(1000, 0) != 90) return 6;
    if (getLinkError() != MIREVO_LINK_OK || dongleIsConnected() != 0) return 7;
    return 0;
}
