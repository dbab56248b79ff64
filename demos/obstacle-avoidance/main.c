/* obstacle-avoidance: drives one robot around obstacles with its proximity
 * sensors and now and then gives its RGB LED a new random colour.
 * Written against the public interface of libpc-side-mirevo-library only. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "address-prompt.h"
#include "avoidance-rule.h"
#include "mirevo.h"

/* Every 65000th call draws a new colour and returns 1; otherwise returns 0
 * and leaves the levels alone. Three of the four kinds of colour keep one
 * channel dark; the draws are made in the order red, green, blue. */
uint8_t updateRGB(uint8_t *red, uint8_t *green, uint8_t *blue)
{
    static uint32_t i = 0;
    unsigned int rndNum;

    i = (i + 1) % 65000;
    if (i != 0) {
        return 0;
    }
    rndNum = (unsigned int)rand() % 400;
    if (rndNum < 100) {
        *red = (uint8_t)(rand() % 100);
        *green = (uint8_t)(rand() % 100);
        *blue = 0;
    } else if (rndNum < 200) {
        *red = (uint8_t)(rand() % 100);
        *green = 0;
        *blue = (uint8_t)(rand() % 100);
    } else if (rndNum < 300) {
        *red = 0;
        *green = (uint8_t)(rand() % 100);
        *blue = (uint8_t)(rand() % 100);
    } else {
        *red = (uint8_t)(rand() % 100);
        *green = (uint8_t)(rand() % 100);
        *blue = (uint8_t)(rand() % 100);
    }
    return 1;
}

int main(void)
{
    int32_t robotAddress[1];
    uint32_t robProx[8] = {0};
    int8_t robLSpeed = 0;
    int8_t robRSpeed = 0;
    uint8_t robRedLed = 0;
    uint8_t robGreenLed = 0;
    uint8_t robBlueLed = 0;

    srand((unsigned int)time(NULL));

    robotAddress[0] = askRobotAddress("obstacle-avoidance");
    if (robotAddress[0] < 0) {
        return 1;
    }

    startCommunication(robotAddress, 1);

    for (;;) {
        getAllProximity(robotAddress[0], (int32_t *)robProx);
        avoidObstacles(robProx, 5, &robLSpeed, &robRSpeed);
        setLeftSpeed(robotAddress[0], robLSpeed);
        setRightSpeed(robotAddress[0], robRSpeed);
        if (updateRGB(&robRedLed, &robGreenLed, &robBlueLed)) {
            setRed(robotAddress[0], robRedLed);
            setGreen(robotAddress[0], robGreenLed);
            setBlue(robotAddress[0], robBlueLed);
        }
    }
}
