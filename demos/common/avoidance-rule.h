/* The demos' one rule: wheel speeds from the proximity readings. */
#ifndef AVOIDANCE_RULE_H
#define AVOIDANCE_RULE_H

#include <stdint.h>

/* Front sensor 0 counts half towards both sides; sensor 1 makes the right-hand
 * sum and sensor 7 the left-hand sum. Each sum, divided by `divisor` and
 * capped at 60, slows the wheel on the other side. The arithmetic is unsigned
 * 32-bit, wrapping, then signed; the speeds keep the low 8 bits of the result,
 * as two's complement. */
void avoidObstacles(const uint32_t prox[8], int32_t divisor, int8_t *left, int8_t *right);

#endif
