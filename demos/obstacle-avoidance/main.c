/* obstacle-avoidance: drives one robot around obstacles with its proximity
 * sensors and now and then gives its RGB LED a new random colour.
 * Written against the public interface of libpc-side-mirevo-library only. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "address-prompt.h"
#include "mirevo.h"

/* Front sensor 0 counts half towards both sides; sensor 1 makes the right-hand
 * sum and sensor 7 the left-hand sum, and each sum slows the wheel on the
 * other side. The arithmetic is unsigned 32-bit, wrapping, then signed. */
void avoidObstacles(unsigned int *prox, int8_t *left, int8_t *right)
{
    int32_t rightProxSum = (int32_t)(prox[0] / 2 + prox[1]);
    int32_t leftProxSum = (int32_t)(prox[0] / 2 + prox[7]);

    rightProxSum /= 5;
    leftProxSum /= 5;
    if (rightProxSum > 60) {
        rightProxSum = 60;
    }
    if (leftProxSum > 60) {
        leftProxSum = 60;
    }
    /* The low 8 bits of the result, as two's complement. */
    *right = (int8_t)(uint8_t)(30 - leftProxSum);
    *left = (int8_t)(uint8_t)(30 - rightProxSum);
}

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
    unsigned int robProx[8] = {0};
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
        avoidObstacles(robProx, &robLSpeed, &robRSpeed);
        setLeftSpeed(robotAddress[0], robLSpeed);
        setRightSpeed(robotAddress[0], robRSpeed);
        if (updateRGB(&robRedLed, &robGreenLed, &robBlueLed)) {
            setRed(robotAddress[0], robRedLed);
            setGreen(robotAddress[0], robGreenLed);
            setBlue(robotAddress[0], robBlueLed);
        }
    }
}
