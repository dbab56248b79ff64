/* Starts the link to robot 1, lets it exchange for 40 ms of its clock, then
 * prints which processors each of its threads may run on, and each thread of
 * its parent and grandparent (the launcher's watchdog and the launcher), one line each:
 *   program main|thread LIST   and   launcher LIST   (LIST as the kernel writes it, e.g. 2-3)
 * See exchange-cpu-test.sh. */
#define _GNU_SOURCE /* getppid, nanosleep */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mirevo.h"

static void printThreads(const char *who, int pid, int mainThread) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *tasks = opendir(path);
    if (tasks == NULL) return;
    for (struct dirent *task; (task = readdir(tasks)) != NULL;) {
        if (task->d_name[0] == '.') continue;
        char status[320], line[256];
        snprintf(status, sizeof status, "/proc/%d/task/%s/status", pid, task->d_name);
        FILE *file = fopen(status, "r");
        if (file == NULL) continue;
        while (fgets(line, sizeof line, file) != NULL) {
            const char *key = "Cpus_allowed_list:";
            if (strncmp(line, key, strlen(key)) != 0) continue;
            const char *list = line + strlen(key);
            list += strspn(list, " \t");
            if (mainThread != 0) {
                printf("%s %s %s", who, atoi(task->d_name) == mainThread ? "main" : "thread", list);
            } else {
                printf("%s %s", who, list);
            }
        }
        fclose(file);
    }
    closedir(tasks);
}

static int parentOf(int pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *file = fopen(path, "r");
    if (file == NULL) return 0;
    int parent = 0;
    /* pid (comm) state ppid: the name may hold spaces, so from its closing parenthesis */
    char line[512];
    if (fgets(line, sizeof line, file) != NULL) {
        const char *end = strrchr(line, ')');
        if (end != NULL) sscanf(end + 1, " %*c %d", &parent);
    }
    fclose(file);
    return parent;
}

int main(void) {
    int32_t robots[1] = {1};
    startCommunication(robots, 1);
    struct timespec pause = {0, 40 * 1000 * 1000};
    nanosleep(&pause, NULL);
    printThreads("program", getpid(), getpid());
    printThreads("launcher", getppid(), 0);
    if (parentOf(getppid()) > 1) printThreads("launcher", parentOf(getppid()), 0);
    fflush(stdout);
    stopCommunication();
    return 0;
}
