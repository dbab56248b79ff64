/* Ends while the library's link runs or is paused, without stopping it:
 * the process must end at once all the same.
 * usage: program-exit paused|running */
#include <mirevo.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static void rest(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
    const int paused = argc > 1 && strcmp(argv[1], "paused") == 0;
    const int32_t robots[1] = {1};
    startCommunication(robots, 1);
    rest(200);
    if (paused) stopTransferData();
    rest(200);
    printf("returning from main\n");
    fflush(stdout);
    return 0;
}
