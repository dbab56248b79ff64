/**
 * @file mirevo-transport.h
 * @brief The library's low-level exports: the USB transport, one exchange and
 * the speed encoding.
 *
 * The communication thread calls these itself; an ordinary program never
 * needs them, and mirevo.h does not declare them, so that a program may use
 * these names for its own functions (the library binds its own calls to its
 * own code). They are exported for tools and tests that drive the dongle one
 * exchange at a time without the communication thread.
 *
 * Threads: while a link started by startCommunication() or openRobotComm()
 * runs, none of these may be called (the communication thread owns the
 * dongle and the packet buffers), except speed(). Otherwise from one thread at
 * a time, in this order: openCommunication(), any number of transferData() or
 * usb_send()/usb_receive() pairs, closeCommunication().
 */
#ifndef MIREVO_TRANSPORT_H
#define MIREVO_TRANSPORT_H

#include "mirevo.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @defgroup transport Low-level transport and exchange
 * @brief Exported for tools and tests; declared in mirevo-transport.h only.
 * @{
 */

/**
 * Initialise libusb, open the dongle (vendor 0x1915, product 0x0101) and claim
 * its interface 0. Logs "Could not find/open device" and the cause when it
 * cannot; the transport then stays initialised without a dongle, and every
 * transfer fails with LIBUSB_ERROR_NO_DEVICE (-4) until the next open. A
 * second call closes first and starts afresh.
 * @return 0 when the dongle is open (also when only the claim failed, which
 *         is logged), libusb's negative code when libusb could not start,
 *         LIBUSB_ERROR_NO_DEVICE (-4) when no dongle could be opened.
 */
MIREVO_API int openCommunication(void);

/** Release the interface, close the dongle and end libusb; harmless when nothing is open. */
MIREVO_API void closeCommunication(void);

/**
 * One bulk write of a whole 64-byte packet to endpoint 0x01, with a 5000 ms time-out.
 * @param packet 64 bytes; all 64 are sent.
 * @param length How many leading bytes must have gone out for success (61 for a command packet).
 * @return 0 on success, libusb's negative code when the transfer failed, -1
 *         when fewer than length bytes went out. Failures are logged.
 */
MIREVO_API int usb_send(unsigned char *packet, int length);

/**
 * One bulk read from endpoint 0x81, with a 5000 ms time-out.
 * @param packet Room for length bytes; bytes that arrive are kept, also on a short read.
 * @param length Bytes to read (64 for a reply packet).
 * @return 0 when all arrived, libusb's negative code when the transfer failed,
 *         -1 when fewer arrived. Failures are logged.
 */
MIREVO_API int usb_receive(unsigned char *packet, int length);

/**
 * The speed byte of a wheel speed: bit 7 set for forward (and for 0), bits
 * 0..6 the magnitude.
 * @param value -127..127; -128 gives 0 (the magnitude 128 does not fit in 7 bits).
 * @return The byte as it travels in the command packet.
 * @par Threads
 * Any thread, any time.
 */
MIREVO_API uint8_t speed(int8_t value);

/**
 * One exchange for the current packet group: encode the commands of its four
 * robots, send the command packet, read the reply packet and store each
 * robot's reply in the table. A failed send or receive logs "send error!" or
 * "receive error!" and the exchange goes on (the robots count a missed reply).
 * Does not move on to the next packet group: the communication thread does.
 */
MIREVO_API void transferData(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* MIREVO_TRANSPORT_H */
