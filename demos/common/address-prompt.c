/*
 * Reads standard input line by line until one line is a whole decimal number from 0 to 65535, and
 * returns it, or -1 at the end of the input.
 */
#include "address-prompt.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

int32_t askRobotAddress(const char *program)
{
    /* Only 16 bits of an address travel over the radio, so a larger number
     * would drive another robot. */
    for (;;) {
        char line[32];
        size_t length = 0;
        int overlong = 0;
        int c;
        char *end;
        long value;

        printf("\r\nInsert the robot address: ");
        fflush(stdout);
        while ((c = getchar()) != EOF && c != '\n') {
            /* Keeps at most 31 characters but reads on to the newline, so the tail of a long line
               is not taken for the next answer. A NUL also spoils the line, as strtol would stop
               there and accept what precedes it. */
            if (length + 1 < sizeof line && c != '\0') {
                line[length++] = (char)c;
            } else {
                overlong = 1;
            }
        }
        /* A last line without a newline is still parsed. */
        if (c == EOF && length == 0 && !overlong) {
            printf("\n");
            fflush(stdout);
            fprintf(stderr, "%s: no robot address given before the end of the input\n", program);
            return -1;
        }
        line[length] = '\0';
        end = line;
        while (isspace((unsigned char)*end)) {
            end++;
        }
        if (*end == '\0' && !overlong) {
            continue; /* an empty line: just ask again */
        }
        /* strtol sets errno on overflow but never clears it. */
        errno = 0;
        value = strtol(line, &end, 10);
        while (isspace((unsigned char)*end)) {
            end++;
        }
        if (!overlong && end != line && *end == '\0' && errno == 0 && value >= 0 && value <= 65535) {
            return (int32_t)value;
        }
        printf("The robot address is a decimal number from 0 to 65535.\n");
    }
}
