/* obstacle-avoidance-4: drives one robot around obstacles through the
 * library's four-robot interface, sending all its commands on every pass and
 * drawing a new random LED colour every 100 passes.
 * Written against the public interface of libpc-side-mirevo-library only. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "address-prompt.h"
#include "mirevo.h"

/* The program's whole state, all 0 at start. */
static int32_t robotAddress = 0;
static uint32_t robProx[8] = {0};
static int32_t rightProxSum = 0;
static int32_t leftProxSum = 0;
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

        /* Front sensor 0 counts half towards both sides; the arithmetic is
         * unsigned 32-bit, wrapping, then signed. */
        rightProxSum = (int32_t)(robProx[0] / 2 + robProx[1]);
        leftProxSum = (int32_t)(robProx[0] / 2 + robProx[7]);
        rightProxSum /= 10;
        leftProxSum /= 10;
        if (rightProxSum > 60) {
            rightProxSum = 60;
        }
        if (leftProxSum > 60) {
            leftProxSum = 60;
        }
        /* Each side's sum slows the wheel on the other side; the low 8 bits are kept. */
        robRSpeed = (int8_t)(uint8_t)(30 - leftProxSum);
        robLSpeed = (int8_t)(uint8_t)(30 - rightProxSum);

        setLeftSpeed(robotAddress, robLSpeed);
        setRightSpeed(robotAddress, robRSpeed);
        setRed(robotAddress, robRedLed);
        setGreen(robotAddress, robGreenLed);
        setBlue(robotAddress, robBlueLed);
    }
}
