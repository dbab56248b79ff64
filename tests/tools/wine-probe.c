/* A program for testing how Windows programs run under wine in the tests:
 *   wine-probe crash      writes a line, then faults
 *   wine-probe exit N     writes two lines, then exits with N
 *   wine-probe echo       reads one number from standard input and writes it back */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "crash") == 0) {
        printf("about to crash\n");
        fflush(stdout);
        volatile int *nowhere = NULL;
        *nowhere = 1;
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "exit") == 0) {
        printf("first\nsecond\n");
        fprintf(stderr, "to stderr\n");
        return atoi(argv[2]);
    }
    if (argc >= 2 && strcmp(argv[1], "echo") == 0) {
        int value = 0;
        if (scanf("%d", &value) != 1) return 2;
        printf("read %d\n", value);
        return 0;
    }
    return 1;
}
