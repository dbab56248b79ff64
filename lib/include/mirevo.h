/* Public interface of libpc-side-mirevo-library: drive a swarm of up to 100
 * mirevo robots through the USB radio dongle.
 *
 * How it works. The library keeps a table of up to 100 robots: the commands
 * the application last set and the values each robot last reported. Setters
 * only write the table and getters only read it; neither waits for the radio.
 * A communication thread, started by startCommunication, exchanges one packet
 * with the dongle at most every 4 ms, each packet carrying the commands of four
 * robots (robot ids 0-3, then 4-7, ...) and bringing back one report from each.
 * Robots are named by their 16-bit radio address everywhere, except in
 * setRobotAddress, which takes a table index (robot id, 0..99, in the order of
 * registration). An address that is not registered is ignored by the setters
 * and answered with -1 (0 for the yes/no queries) by the getters.
 *
 * Freshness. With n registered robots every robot is exchanged once every
 * ceil(n/4) x 4 ms (4 ms for up to 4 robots, 100 ms for 100). A command goes
 * out with the robot's next exchange, and again with every later one until it
 * is changed. Each report carries one of five groups of values (see "Sensor
 * queries"), so a given value is renewed every few exchanges of its robot.
 * Values of one robot read one after the other may come from two reports.
 *
 * Threads. Call the library from one application thread. The library's own
 * communication thread is the only other one; it never blocks the caller.
 *
 * On exit. The robots keep their last commands when the link stops: set the
 * wheel speeds to 0, give the stop time to reach the robots (waitForUpdate
 * returns once a robot has answered a packet sent after the call), then call
 * stopCommunication, which ends the thread and closes the dongle.
 *
 *     int32_t robots[] = {4711};
 *     startCommunication(robots, 1);
 *     setLeftSpeed(4711, 20);  setRightSpeed(4711, 20);
 *     ...
 *     setLeftSpeed(4711, 0);   setRightSpeed(4711, 0);
 *     waitForUpdate(4711, 500000);
 *     stopCommunication();
 */
#ifndef MIREVO_H
#define MIREVO_H

#include <stdint.h>

/* ---- Version of the library this header belongs to ---- */

#define MIREVO_VERSION_MAJOR 0
#define MIREVO_VERSION_MINOR 1
#define MIREVO_VERSION_PATCH 0
#define MIREVO_VERSION_STRING "0.1.0"
/* One comparable number, e.g. #if MIREVO_VERSION >= MIREVO_VERSION_NUMBER(0, 2, 0) */
#define MIREVO_VERSION_NUMBER(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define MIREVO_VERSION \
    MIREVO_VERSION_NUMBER(MIREVO_VERSION_MAJOR, MIREVO_VERSION_MINOR, MIREVO_VERSION_PATCH)

#if defined(_WIN32)
#  if defined(MIREVO_BUILDING_LIBRARY)
#    define MIREVO_API __declspec(dllexport)
#  else
#    define MIREVO_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define MIREVO_API __attribute__((visibility("default")))
#else
#  define MIREVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registration and lookup ---- */

/* Robot id (0..99) of the first registered robot with this address, or -1.
 * All 32 bits are compared, although only the low 16 travel over the radio. */
MIREVO_API int32_t getIdFromAddress(int32_t address);
/* Store an address at a robot id (0..99, others ignored); the count of robots
 * is unchanged, so an id at or above it is not found by its address. */
MIREVO_API void setRobotAddress(int32_t robotId, int32_t address);
/* Register count addresses (clamped to 0..100) as robot ids 0..count-1. The
 * ids keep the commands and values of the robots that had them before. */
MIREVO_API void setRobotAddresses(const int32_t *addresses, int32_t count);

/* ---- Link control ---- */

/* Open the dongle, start the communication thread and register the robots.
 * Returns at once, dongle or not: dongleIsConnected tells which. Without one
 * it writes "Could not find/open device" on standard error.
 * While the link runs, a further call only registers the robots. */
MIREVO_API void startCommunication(const int32_t *addresses, int32_t count);
/* Stop the communication thread and close the dongle; the robot table is
 * kept. The robots keep their last commands. */
MIREVO_API void stopCommunication(void);
/* Pause the exchanges after the one under way; the robots keep their last commands. */
MIREVO_API void stopTransferData(void);
/* Resume paused exchanges. */
MIREVO_API void resumeTransferData(void);

/* ---- Commands (all take effect at the robot's next exchange) ---- */

/* Wheel speeds are in the robot's own speed unit, -127..127, positive forwards;
 * the magnitude travels in 7 bits, so -128 goes out as 0 (stop). Equal speeds
 * drive straight, opposite speeds turn on the spot. */

/* Left wheel speed, -127..127 (-128 stops the wheel). */
MIREVO_API void setLeftSpeed(int32_t address, int8_t speed);
/* Right wheel speed, -127..127 (-128 stops the wheel). */
MIREVO_API void setRightSpeed(int32_t address, int8_t speed);
/* Left wheel speeds of every registered robot, indexed by robot id (one entry per robot). */
MIREVO_API void setLeftSpeedForAll(const int8_t *speeds);
/* Right wheel speeds of every registered robot, indexed by robot id. */
MIREVO_API void setRightSpeedForAll(const int8_t *speeds);
/* Red LED level, 0 (off) .. 100 (full); higher levels give 100. */
MIREVO_API void setRed(int32_t address, uint8_t level);
/* Green LED level, 0..100; higher levels give 100. */
MIREVO_API void setGreen(int32_t address, uint8_t level);
/* Blue LED level, 0..100; higher levels give 100. */
MIREVO_API void setBlue(int32_t address, uint8_t level);
/* Red levels of every registered robot; clamps the caller's array to 100 in place. */
MIREVO_API void setRedForAll(uint8_t *levels);
/* Green levels of every registered robot; clamps the caller's array to 100 in place. */
MIREVO_API void setGreenForAll(uint8_t *levels);
/* Blue levels of every registered robot; clamps the caller's array to 100 in place. */
MIREVO_API void setBlueForAll(uint8_t *levels);
/* Switch the front IR emitters on. */
MIREVO_API void turnOnFrontIRs(int32_t address);
/* Switch the front IR emitters off. */
MIREVO_API void turnOffFrontIRs(int32_t address);
/* Switch the back IR emitter on. */
MIREVO_API void turnOnBackIR(int32_t address);
/* Switch the back IR emitter off. */
MIREVO_API void turnOffBackIR(int32_t address);
/* Switch all IR emitters on. */
MIREVO_API void turnOnAllIRs(int32_t address);
/* Switch all IR emitters off. */
MIREVO_API void turnOffAllIRs(int32_t address);
/* Let the robot receive TV-remote commands. */
MIREVO_API void enableTVRemote(int32_t address);
/* Stop TV-remote reception. */
MIREVO_API void disableTVRemote(int32_t address);
/* Put the robot to sleep: its packets carry only its first flag byte and its
 * address, no LED levels and no speeds, until disableSleep. Clears
 * every other bit of its first flag byte (IR emitters, TV remote, obstacle and
 * cliff avoidance, a pending sensor calibration): switch them on again after
 * disableSleep. */
MIREVO_API void enableSleep(int32_t address);
/* Wake the robot (the bits cleared by enableSleep stay cleared). */
MIREVO_API void disableSleep(int32_t address);
/* Let the robot avoid obstacles on its own. */
MIREVO_API void enableObstacleAvoidance(int32_t address);
/* Stop the robot's own obstacle avoidance. */
MIREVO_API void disableObstacleAvoidance(int32_t address);
/* Let the robot avoid cliffs on its own. */
MIREVO_API void enableCliffAvoidance(int32_t address);
/* Stop the robot's own cliff avoidance. */
MIREVO_API void disableCliffAvoidance(int32_t address);
/* Small green LED ledNumber on (state != 0) or off (state 0). The robot has
 * eight, 0..7, each one bit of the small-LED byte; any other number changes
 * nothing. */
MIREVO_API void setSmallLed(int32_t address, int32_t ledNumber, int32_t state);
/* All small green LEDs off. */
MIREVO_API void turnOffSmallLeds(int32_t address);
/* All small green LEDs on. */
MIREVO_API void turnOnSmallLeds(int32_t address);
/* Request a sensor calibration (sent in the robot's next three packets, then
 * withdrawn; getFlagTX index 0 shows bit 0x10 while it is pending). */
MIREVO_API void calibrateSensors(int32_t address);
/* Request a sensor calibration of every registered robot. */
MIREVO_API void calibrateSensorsForAll(void);
/* Request an odometry calibration (sent in the robot's next three packets;
 * getFlagTX index 1 shows bit 0x01 while it is pending). */
MIREVO_API void startOdometryCalibration(int32_t address);
/* Clear both command flag bytes of the robot. After enableSleep its packets
 * keep the sleep form (no LEDs, no speeds) until disableSleep. */
MIREVO_API void resetFlagTX(int32_t address);
/* Set every command field of one robot at once, unclamped; flags points to two
 * bytes (first and second flag byte, see getFlagTX). */
MIREVO_API void setCompletePacket(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                  const uint8_t *flags, int8_t left, int8_t right,
                                  uint8_t smallLeds);
/* Set every command field and the address of every registered robot, unclamped.
 * Each array has one entry per registered robot in robot id order, flags two. */
MIREVO_API void setCompletePacketForAll(const int32_t *addresses, const uint8_t *red,
                                        const uint8_t *green, const uint8_t *blue,
                                        const uint8_t *flags, const int8_t *left,
                                        const int8_t *right, const uint8_t *smallLeds);

/* ---- Sensor queries (-1 for an unregistered address unless said otherwise) ---- */

/* Every value is the robot's raw reading, a signed 16-bit number on the radio
 * (-32768..32767) unless said otherwise, 0 until the robot's first report.
 * -1 is a possible reading of the proximity, ground, accelerometer, odometry,
 * motor step and battery values, so there -1 does not prove an unregistered
 * address (ask getIdFromAddress); for the selector, the TV remote, the flag
 * bytes, the battery percentage and the vertical angle it does.
 *
 * Proximity: eight infrared sensors around the body, index 0 at the front,
 * then clockwise (1 front-right, 2 right, 3 back-right, 4 back, 5 back-left,
 * 6 left, 7 front-left). The reading grows as an obstacle comes nearer, from
 * about 0 with nothing in range; the ambient reading is the infrared light
 * the sensor sees by itself. Ground: four infrared sensors facing the floor,
 * index 0..3, reading the light it reflects (on the simulated robots, higher
 * over a lighter floor). Accelerometer: raw counts on three axes; a robot standing
 * flat reads about 0 on x and y and gravity on z. Odometry: x and y position
 * in the robot's odometry unit (millimetres on the simulated robots) and the
 * heading in whole degrees (the robot reports tenths; the library divides by
 * 10, truncating towards 0). Motor steps: 32-bit counts of wheel travel.
 *
 * What one report carries, so what is renewed together: proximity 0-3 and 5-7
 * with the status bits; proximity 4, ground, accelerometer x and y and the TV
 * remote; ambient proximity 0-3 and 5-7 with the selector; ambient proximity 4,
 * ambient ground, accelerometer z and battery; motor steps and odometry. */

/* Proximity reading index (0 front, clockwise to 7); -1 for another index. */
MIREVO_API int32_t getProximity(int32_t address, int32_t index);
/* Ambient proximity reading index (0..7); -1 for another index. */
MIREVO_API int32_t getProximityAmbient(int32_t address, int32_t index);
/* Ground reading index (0..3); -1 for another index. */
MIREVO_API int32_t getGround(int32_t address, int32_t index);
/* Ambient ground reading index (0..3); -1 for another index. */
MIREVO_API int32_t getGroundAmbient(int32_t address, int32_t index);
/* Copy the 8 proximity readings; array untouched for an unregistered address. */
MIREVO_API void getAllProximity(int32_t address, int32_t *readings);
/* Copy the 8 ambient proximity readings; array untouched for an unregistered address. */
MIREVO_API void getAllProximityAmbient(int32_t address, int32_t *readings);
/* Copy the 4 ground readings; array untouched for an unregistered address. */
MIREVO_API void getAllGround(int32_t address, int32_t *readings);
/* Copy the 4 ambient ground readings; array untouched for an unregistered address. */
MIREVO_API void getAllGroundAmbient(int32_t address, int32_t *readings);
/* Copy 8 proximity readings per registered robot, robot id order (8 x count entries). */
MIREVO_API void getAllProximityFromAll(int32_t *readings);
/* Copy 8 ambient proximity readings per registered robot, robot id order. */
MIREVO_API void getAllProximityAmbientFromAll(int32_t *readings);
/* Copy 4 ground readings per registered robot, robot id order (4 x count entries). */
MIREVO_API void getAllGroundFromAll(int32_t *readings);
/* Copy 4 ambient ground readings per registered robot, robot id order. */
MIREVO_API void getAllGroundAmbientFromAll(int32_t *readings);
/* Raw battery reading (780 and below empty, 934 and above full); also
 * computes the value that getBatteryPercent returns. */
MIREVO_API int32_t getBatteryAdc(int32_t address);
/* Battery percentage 0..100 computed by the last getBatteryAdc call for the
 * robot, however old: it changes only when getBatteryAdc is called (0 before). */
MIREVO_API int32_t getBatteryPercent(int32_t address);
/* Accelerometer x, raw counts. */
MIREVO_API int32_t getAccX(int32_t address);
/* Accelerometer y, raw counts. */
MIREVO_API int32_t getAccY(int32_t address);
/* Accelerometer z, raw counts (gravity when the robot stands flat). */
MIREVO_API int32_t getAccZ(int32_t address);
/* Selector position, 0..255. */
MIREVO_API int32_t getSelector(int32_t address);
/* Last TV-remote command, 0..255. */
MIREVO_API int32_t getTVRemoteCommand(int32_t address);
/* Odometry heading in whole degrees. */
MIREVO_API int32_t getOdomTheta(int32_t address);
/* Odometry x position (millimetres on the simulated robots). */
MIREVO_API int32_t getOdomXpos(int32_t address);
/* Odometry y position (millimetres on the simulated robots). */
MIREVO_API int32_t getOdomYpos(int32_t address);
/* Vertical angle in whole degrees, 0..359, from accelerometer x and y. */
MIREVO_API int32_t getVerticalAngle(int32_t address);
/* Angle of (first, second) as atan2(first, second) in whole degrees, 0..359. */
MIREVO_API int32_t computeVerticalAngle(int32_t first, int32_t second);
/* 1 if the robot is charging, else 0 (0 for an unregistered address). */
MIREVO_API int32_t robotIsCharging(int32_t address);
/* 1 if the robot's button is pressed, else 0 (0 for an unregistered address). */
MIREVO_API int32_t buttonIsPressed(int32_t address);
/* 1 if the robot's battery is charged, else 0 (0 for an unregistered address). */
MIREVO_API int32_t robotIsCharged(int32_t address);
/* Command flag byte index (0 first, 1 second), 0..255; -1 for another index. */
MIREVO_API int32_t getFlagTX(int32_t address, int32_t index);
/* Status byte reported by the robot, 0..255. */
MIREVO_API int32_t getFlagRX(int32_t address);
/* Left motor step count (32-bit). */
MIREVO_API int32_t getLeftMotSteps(int32_t address);
/* Right motor step count (32-bit). */
MIREVO_API int32_t getRightMotSteps(int32_t address);
/* Link quality: 100 minus the robot's missed replies in the last 5 s period as a
 * percentage of all exchanges in it (with more than four robots a silent robot
 * therefore stays above 0); 100.0 until the first period has ended, even
 * without a dongle; -1.0 if unregistered. */
MIREVO_API double getRFQuality(int32_t address);

/* ---- Addressed message delivery ---- */

/* Clear the robot's delivery state. */
MIREVO_API void resetMessageIsSentFlag(int32_t address);
/* 1 once the robot has answered a packet sent after the last reset, else 0; -1 if unregistered. */
MIREVO_API int8_t messageIsSent(int32_t address);
/* Make the robot the only registered one, set all its commands and wait for its
 * acknowledgement: 0 acknowledged, 1 timed out (timeout in microseconds). The
 * other robots are no longer registered afterwards: register them again. The
 * only call that waits for the radio. */
MIREVO_API int32_t sendMessageToRobot(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                      const uint8_t *flags, int8_t left, int8_t right,
                                      uint8_t smallLeds, uint32_t timeoutUs);
/* Reset the delivery state and wait until the robot answers a packet sent
 * afterwards, so one that carried the commands set before the call: 0
 * acknowledged, 1 timed out (timeout in microseconds; at once if unregistered). */
MIREVO_API int32_t waitForUpdate(int32_t address, uint32_t timeoutUs);

/* ---- Four-robot interface (robot ids 0..3) ---- */

/* Open the dongle and start the link for four robots, ids 0..3; give them
 * their addresses with setRobotAddress (they are 0 until then). */
MIREVO_API void openRobotComm(void);
/* Stop the link started by openRobotComm. */
MIREVO_API void closeRobotComm(void);
/* Left wheel speeds of robot ids 0..3. */
MIREVO_API void setLeftSpeed4(const int8_t *speeds);
/* Right wheel speeds of robot ids 0..3. */
MIREVO_API void setRightSpeed4(const int8_t *speeds);
/* Red levels of robot ids 0..3; clamps the caller's 4 levels to 100 in place. */
MIREVO_API void setRed4(uint8_t *levels);
/* Green levels of robot ids 0..3; clamps the caller's 4 levels to 100 in place. */
MIREVO_API void setGreen4(uint8_t *levels);
/* Blue levels of robot ids 0..3; clamps the caller's 4 levels to 100 in place. */
MIREVO_API void setBlue4(uint8_t *levels);
/* Copy 32 proximity readings, 8 per robot id 0..3. */
MIREVO_API void getAllProximity4(int32_t *readings);
/* Copy 32 ambient proximity readings, 8 per robot id 0..3. */
MIREVO_API void getAllProximityAmbient4(int32_t *readings);
/* Copy 16 ground readings, 4 per robot id 0..3. */
MIREVO_API void getAllGround4(int32_t *readings);
/* Copy 16 ambient ground readings, 4 per robot id 0..3. */
MIREVO_API void getAllGroundAmbient4(int32_t *readings);
/* Request a sensor calibration of robot ids 0..3. */
MIREVO_API void calibrateSensors4(void);
/* Clear the robot's delivery state (same as resetMessageIsSentFlag). */
MIREVO_API void resetTxFlag(int32_t address);

/* ---- Dongle status (an addition to the interface) ---- */

/* 1 while the dongle is open and its interface claimed, else 0. The link opens
 * it again by itself about once a second after an unplug, or when it was not
 * there at the start; this turns 1 again as soon as that succeeds. */
MIREVO_API int32_t dongleIsConnected(void);

/* ---- Packet trace (an addition to the interface) ---- */

/**
 * Start writing every USB transfer with the dongle to a capture file that
 * Wireshark and tshark read as a Linux usbmon capture of the bus (pcap,
 * LINKTYPE_USB_LINUX_MMAPPED): the command packet on bulk endpoint 0x01 and
 * the reply on 0x81, each with its times, status and lengths, failed and short
 * transfers as they ended. A thread of the library writes the file, so the
 * link never waits for the disk. Without this call, the environment variable
 * MIREVO_TRACE=FILE starts such a trace when the link starts and ends it when
 * the link stops.
 *
 * @param path  the file to write; an existing file is replaced. A trace that
 *              runs already ends first.
 * @return 0 when the trace runs; -1 when the file cannot be written, which one
 *         line on standard error explains (the link runs on untraced).
 */
MIREVO_API int32_t startPacketTrace(const char *path);

/**
 * End the packet trace: the transfers made so far are written and the file is
 * closed. Nothing happens when no trace runs.
 */
MIREVO_API void stopPacketTrace(void);

#ifdef __cplusplus
}
#endif

#endif /* MIREVO_H */
