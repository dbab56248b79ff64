/* A user's program for the packet trace checks, against the public header
 * alone: it gives each robot named on the command line three sets of wheel
 * speeds and LED levels in turn, each set before the link carries it, waits
 * until every robot has answered a packet that carried the set, and prints
 *   command ADDRESS LEFT RIGHT RED GREEN BLUE
 * for each. Once the robots have answered a few more packets it stops the
 * link and prints what the library holds of each robot:
 *   sensors ADDRESS prox0..7 ambient0..7 ground0..3 groundambient0..3
 *           accx accy accz battery selector tvremote status leftsteps rightsteps theta x y */
#include <stdio.h>
#include <stdlib.h>

#include "mirevo.h"

enum { kPhases = 3, kMaxRobots = 16 };

/* Edge values of the speed byte among them: -128, -1, 0, 127. */
static const int8_t kSpeeds[kPhases][4] = {{20, -20, 127, -128}, {0, -1, 64, -100}, {-55, 99, 1, -127}};

static int waitForAll(const int32_t *robots, int count) {
    for (int i = 0; i < count; ++i) {
        if (waitForUpdate(robots[i], 5000000) != 0) {
            fprintf(stderr, "trace-program: robot %d did not answer\n", (int)robots[i]);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char **argv) {
    int32_t robots[kMaxRobots];
    int count = 0;
    for (int i = 1; i < argc && count < kMaxRobots; ++i) robots[count++] = (int32_t)strtol(argv[i], NULL, 10);
    if (count == 0) {
        fprintf(stderr, "usage: trace-program ADDRESS...\n");
        return 2;
    }
    setRobotAddresses(robots, count);
    for (int phase = 0; phase < kPhases; ++phase) {
        for (int i = 0; i < count; ++i) {
            const int8_t left = kSpeeds[phase][i % 4], right = kSpeeds[(phase + 1) % kPhases][(i + 1) % 4];
            const uint8_t red = (uint8_t)(10 * phase + i), green = (uint8_t)(40 + 10 * phase + i),
                          blue = (uint8_t)(99 - 10 * phase - i);
            setLeftSpeed(robots[i], left);
            setRightSpeed(robots[i], right);
            setRed(robots[i], red);
            setGreen(robots[i], green);
            setBlue(robots[i], blue);
            printf("command %d %d %d %d %d %d\n", (int)robots[i], left, right, red, green, blue);
        }
        if (phase == 0) startCommunication(robots, count);
        if (!waitForAll(robots, count)) return 1;
    }
    /* Every reply type of each robot comes round within five answers. */
    for (int round = 0; round < 8; ++round) {
        if (!waitForAll(robots, count)) return 1;
    }
    stopCommunication();

    for (int i = 0; i < count; ++i) {
        const int32_t a = robots[i];
        int32_t prox[8], ambient[8], ground[4], groundAmbient[4];
        getAllProximity(a, prox);
        getAllProximityAmbient(a, ambient);
        getAllGround(a, ground);
        getAllGroundAmbient(a, groundAmbient);
        printf("sensors %d", (int)a);
        for (int k = 0; k < 8; ++k) printf(" %d", (int)prox[k]);
        for (int k = 0; k < 8; ++k) printf(" %d", (int)ambient[k]);
        for (int k = 0; k < 4; ++k) printf(" %d", (int)ground[k]);
        for (int k = 0; k < 4; ++k) printf(" %d", (int)groundAmbient[k]);
        printf(" %d %d %d %u %d %d %d %d %d %d %d %d\n", (int)getAccX(a), (int)getAccY(a), (int)getAccZ(a),
               (unsigned)getBatteryAdc(a), (int)getSelector(a), (int)getTVRemoteCommand(a), (int)getFlagRX(a),
               (int)getLeftMotSteps(a), (int)getRightMotSteps(a), (int)getOdomTheta(a), (int)getOdomXpos(a),
               (int)getOdomYpos(a));
    }
    return 0;
}
