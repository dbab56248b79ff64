/* A program's own functions that happen to share names with functions the
 * library exports. Each counts its calls; none may ever be called by the
 * library. This file deliberately does not include mirevo.h: the signatures
 * differ from the library's. */
#include "same-name-functions.h"

static int calls;

int speed(int v) { (void)v; ++calls; return 0x55; }
void transferData(void) { ++calls; }
int openCommunication(void) { ++calls; return -1; }
int closeCommunication(void) { ++calls; return -1; }
int usb_send(unsigned char* data, int length) { (void)data; (void)length; ++calls; return -1; }
int usb_receive(unsigned char* data, int length) { (void)data; (void)length; ++calls; return -1; }

int sameNameCalls(void) { return __atomic_load_n(&calls, __ATOMIC_RELAXED); }
