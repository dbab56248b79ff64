/*
 * Turns proximity readings into two wheel speeds: with divisor 5, prox[0] = 100, prox[1] = 200 and
 * prox[7] = 0 give left -20 and right 20.
 */
#include "avoidance-rule.h"

void avoidObstacles(const uint32_t prox[8], int32_t divisor, int8_t *left, int8_t *right)
{
    int32_t rightProxSum = (int32_t)(prox[0] / 2 + prox[1]);
    int32_t leftProxSum = (int32_t)(prox[0] / 2 + prox[7]);

    rightProxSum /= divisor;
    leftProxSum /= divisor;
    if (rightProxSum > 60) {
        rightProxSum = 60;
    }
    if (leftProxSum > 60) {
        leftProxSum = 60;
    }
    *right = (int8_t)(uint8_t)(30 - leftProxSum);
    *left = (int8_t)(uint8_t)(30 - rightProxSum);
}
