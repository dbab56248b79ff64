/* A program with a pthread_cond_init of its own, which goes to the C library's
 * directly: the clock shim never learns the clocks of its condition variables,
 * so it must refuse to run the program on simulated time rather than get its
 * time-outs wrong. Prints a line if it runs at all. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

typedef int (*CondInit)(pthread_cond_t *, const pthread_condattr_t *);

__attribute__((visibility("default"))) int pthread_cond_init(pthread_cond_t *cond,
                                                            const pthread_condattr_t *attributes) {
    static CondInit real;
    if (real == NULL) {
        void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void *found = dlvsym(libc, "pthread_cond_init", "GLIBC_2.3.2");
        if (found == NULL) found = dlsym(libc, "pthread_cond_init");
        memcpy(&real, &found, sizeof real); /* a function's address, as dlsym gives it */
    }
    return real(cond, attributes);
}

int main(void) {
    puts("the program ran");
    return 0;
}
