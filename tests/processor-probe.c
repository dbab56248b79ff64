/* Starts the link to robot 1, lets it exchange for 40 ms of its clock, then
 * prints which processors each of its threads may run on, and each thread of
 * its parent and grandparent (the launcher's watchdog and the launcher), one
 * line each; then those of a thread it starts, as that thread begins, and of
 * one it starts on the highest processor it began with (a thread attribute);
 * then its own once it has computed for 5 ms of processor time and waited again:
 *   program main|thread LIST, launcher LIST, new LIST, chosen CPU LIST, computed LIST
 * (LIST as the kernel writes it, e.g. 2-3). See exchange-cpu-test.sh. */
#define _GNU_SOURCE /* getppid, gettid, nanosleep */
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mirevo.h"

/* Prints "WHO LIST" from the status file of one thread. */
static void printAllowed(const char *status, const char *who) {
    FILE *file = fopen(status, "r");
    if (file == NULL) return;
    const char *key = "Cpus_allowed_list:";
    char line[256];
    while (fgets(line, sizeof line, file) != NULL) {
        if (strncmp(line, key, strlen(key)) == 0) printf("%s %s", who, line + strlen(key) + strspn(line + strlen(key), " \t"));
    }
    fclose(file);
}

static void printThreads(const char *who, int pid, int mainThread) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *tasks = opendir(path);
    if (tasks == NULL) return;
    for (struct dirent *task; (task = readdir(tasks)) != NULL;) {
        if (task->d_name[0] == '.') continue;
        char status[400], label[64];
        snprintf(status, sizeof status, "%s/%s/status", path, task->d_name);
        if (mainThread != 0) {
            snprintf(label, sizeof label, "%s %s", who, atoi(task->d_name) == mainThread ? "main" : "thread");
        } else {
            snprintf(label, sizeof label, "%s", who);
        }
        printAllowed(status, label);
    }
    closedir(tasks);
}

static void printOwn(const char *who) {
    char status[64];
    snprintf(status, sizeof status, "/proc/self/task/%d/status", (int)gettid());
    printAllowed(status, who);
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

static void *newThread(void *who) {
    printOwn(who);
    return NULL;
}

static long long cpuNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void waitMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(void) {
    cpu_set_t began;
    CPU_ZERO(&began);
    sched_getaffinity(0, sizeof began, &began);
    int highest = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &began)) highest = cpu;
    }
    int32_t robots[1] = {1};
    startCommunication(robots, 1);
    waitMs(40);
    printThreads("program", getpid(), getpid());
    printThreads("launcher", getppid(), 0);
    if (parentOf(getppid()) > 1) printThreads("launcher", parentOf(getppid()), 0);
    pthread_t thread;
    if (pthread_create(&thread, NULL, newThread, "new") == 0) pthread_join(thread, NULL);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(highest, &one);
    pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
    char chosen[32];
    snprintf(chosen, sizeof chosen, "chosen %d", highest);
    if (pthread_create(&thread, &attributes, newThread, chosen) == 0) pthread_join(thread, NULL);
    pthread_attr_destroy(&attributes);
    const long long from = cpuNs();
    for (volatile unsigned long spin = 0; cpuNs() - from < 5 * 1000 * 1000; ++spin) {
    }
    waitMs(1);
    printOwn("computed");
    fflush(stdout);
    stopCommunication();
    return 0;
}
