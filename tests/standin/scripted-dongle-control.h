/* Test programs steer the stand-in libusb-1.0.dll through these functions,
 * which it exports beside libusb's own. */
#ifndef SCRIPTED_DONGLE_CONTROL_H
#define SCRIPTED_DONGLE_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#if defined(SCRIPTED_DONGLE_BUILDING)
#  define SCRIPTED_DONGLE_API __declspec(dllexport)
#else
#  define SCRIPTED_DONGLE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Plugged in, no robot scripted, no packet recorded, no claim counted. */
SCRIPTED_DONGLE_API void scriptedDongleReset(void);
/* 0: the dongle is gone (opens find nothing, transfers fail); 1: it is back. */
SCRIPTED_DONGLE_API void scriptedDongleSetPlugged(int plugged);
/* 1: command packets still arrive but no reply comes back, so reads wait for
 * their time-out; 0: replies flow again. */
SCRIPTED_DONGLE_API void scriptedDongleHoldReplies(int hold);
/* The robot with this address answers every command packet with this 16-byte slot. */
SCRIPTED_DONGLE_API void scriptedDongleAnswerAlways(uint16_t address, const uint8_t slot[16]);
/* Command packets received since the last reset. */
SCRIPTED_DONGLE_API size_t scriptedDongleCommandCount(void);
/* Copies command packet `index` and its arrival on the steady clock (microseconds);
 * 0 on success, -1 for an index past the end. */
SCRIPTED_DONGLE_API int scriptedDongleCommandPacket(size_t index, uint8_t packet[64], int64_t *arrivalUs);
/* Claims of interface 0 since the last reset. */
SCRIPTED_DONGLE_API int scriptedDongleClaimCount(void);
/* Device handles open now. */
SCRIPTED_DONGLE_API int scriptedDongleOpenHandles(void);

#ifdef __cplusplus
}
#endif

#endif
