/* obstacle-avoidance-4: drives one robot around obstacles through the
 * library's four-robot interface, sending all its commands on every pass and
 * drawing a new random LED colour every 100 passes.
 * Written against the public interface of libpc-side-mirevo-library only. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "address-prompt.h"
#include "avoidance-rule.h"
#include "mirevo.h"

/* The program's whole state, all 0 at start. */
static int32_t robotAddress = 0;
static uint32_t robProx[8] = {0};
static int8_t robLSpeed = 0;
static int8_t robRSpeed = 0;
static uint8_t robRedLed = 0;
static uint8_t robGreenLed = 0;
static uint8_t robBlueLed = 0;
static uint32_t i = 0;

int main(void)
{
    srand((unsigned int)time(NULL));

    robotAddress = askRobotAddress("obstacle-avoidance-4");
    if (robotAddress < 0) {
        return 1;
    }

    /* The link runs before the address is registered; robot id 0 serves the
     * typed address from the next call on. */
    openRobotComm();
    setRobotAddress(0, robotAddress);
    resetFlagTX(robotAddress);
    i = 0;

    for (;;) {
        /* A new colour every 100 passes, drawn before this pass's sensors are read. */
        i = (i + 1) % 100;
        if (i == 0) {
            robRedLed = (uint8_t)(rand() % 100);
            robGreenLed = (uint8_t)(rand() % 100);
            robBlueLed = (uint8_t)(rand() % 100);
        }

        getAllProximity(robotAddress, (int32_t *)robProx);
        /* The sums divided by 10: half as sensitive as obstacle-avoidance. */
        avoidObstacles(robProx, 10, &robLSpeed, &robRSpeed);

        setLeftSpeed(robotAddress, robLSpeed);
        setRightSpeed(robotAddress, robRSpeed);
        setRed(robotAddress, robRedLed);
        setGreen(robotAddress, robGreenLed);
        setBlue(robotAddress, robBlueLed);
    }
}
