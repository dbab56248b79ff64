/* The demos' one question: the address of the robot to drive. */
#ifndef ADDRESS_PROMPT_H
#define ADDRESS_PROMPT_H

#include <stdint.h>

/* Asks "\r\nInsert the robot address: " until one line holds a whole decimal
 * address from 0 to 65535 (an empty line is asked again, anything else is
 * answered with the range). Returns the address, or -1 when the input ends
 * before one is given, after telling so on standard error under the name
 * `program`. */
int32_t askRobotAddress(const char *program);

#endif
