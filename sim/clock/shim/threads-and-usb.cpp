// Every thread of the program has a slot from its first instruction, so that
// the clock cannot move on while a new thread has not yet run; and a USB
// request holds the clock still until its answer is in.
#include <pthread.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstdlib>

#include "call-charge.h"
#include "exchange-following.h"
#include "shim-core.h"

using namespace sim::clock::shim;

namespace {

struct Start {
    void* (*routine)(void*);
    void* argument;
    int slot;
    bool library;  // made during a call into the library: the library's own thread
    int inheritedCpu;  // the exchange's processor its creator kept to (-1: none): it starts on the program's
};

void* startThread(void* raw) {
    const Start start = *static_cast<Start*>(raw);
    std::free(raw);
    leaveInheritedCpu(start.inheritedCpu);
    if (start.slot >= 0) adoptSlot(start.slot);
    // The library's thread (its link) begins once its creator waits, not
    // beside it: its first exchange comes after the same calls on every run.
    if (start.library) {
        becomeLibraryThread();
        keepToExchangeCpu();
        waitForTurn();
    }
    return start.routine(start.argument);
}

// A thread attribute that names processors (pthread_attr_setaffinity_np): the
// program chose where the thread runs. One that names none reads as all of them.
bool namesProcessors(const pthread_attr_t* attributes) {
    if (attributes == nullptr) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    return pthread_attr_getaffinity_np(attributes, sizeof set, &set) == 0 && CPU_COUNT(&set) < CPU_SETSIZE;
}

// usbfs requests are of type 'U'.
bool usbRequest(unsigned long request) { return ((request >> 8) & 0xff) == 'U'; }

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
    static const auto real =
        next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (!clockPresent()) return real(thread, attributes, routine, argument);
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (start == nullptr) return real(thread, attributes, routine, argument);
    payDebt();  // the new thread starts at its creator's time
    *start = Start{routine, argument, claimSlot(), insideLibrary(),
                   namesProcessors(attributes) ? -1 : keptCpu()};
    const int result = real(thread, attributes, startThread, start);
    if (result != 0) {
        releaseSlot(start->slot);
        std::free(start);
    }
    return result;
}

int ioctl(int fd, unsigned long request, ...) {
    static const auto real = next<int (*)(int, unsigned long, void*)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!clockPresent() || !usbRequest(request)) return real(fd, request, argument);
    beginUsb();
    const int result = real(fd, request, argument);
    endUsb();
    return result;
}

}  // extern "C"
