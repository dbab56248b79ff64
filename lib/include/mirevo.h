/* Public interface of libpc-side-mirevo-library: drive a swarm of up to 100
 * mirevo robots through the USB radio dongle. Setters only write the library's
 * robot table and getters only read it; a background thread exchanges the table
 * with the robots every 4 ms. Robots are named by their address everywhere,
 * except in setRobotAddress, which takes a table index (robot id). */
#ifndef MIREVO_H
#define MIREVO_H

#include <stdint.h>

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

/* Robot id (0..99) of the first registered robot with this address, or -1. */
MIREVO_API int32_t getIdFromAddress(int32_t address);
/* Store an address at a robot id (0..99, others ignored); the count of robots is unchanged. */
MIREVO_API void setRobotAddress(int32_t robotId, int32_t address);
/* Register count addresses (clamped to 0..100) as robot ids 0..count-1. */
MIREVO_API void setRobotAddresses(const int32_t *addresses, int32_t count);

/* ---- Link control ---- */

/* Open the dongle, start the communication thread and register the robots. */
MIREVO_API void startCommunication(const int32_t *addresses, int32_t count);
/* Stop the communication thread and close the dongle; the robot table is kept. */
MIREVO_API void stopCommunication(void);
/* Pause the exchanges after the one under way. */
MIREVO_API void stopTransferData(void);
/* Resume paused exchanges. */
MIREVO_API void resumeTransferData(void);

/* ---- Commands (all take effect at the robot's next exchange) ---- */

/* Left wheel speed, -128..127. */
MIREVO_API void setLeftSpeed(int32_t address, int8_t speed);
/* Right wheel speed, -128..127. */
MIREVO_API void setRightSpeed(int32_t address, int8_t speed);
/* Left wheel speeds of every registered robot, indexed by robot id. */
MIREVO_API void setLeftSpeedForAll(const int8_t *speeds);
/* Right wheel speeds of every registered robot, indexed by robot id. */
MIREVO_API void setRightSpeedForAll(const int8_t *speeds);
/* Red LED level, clamped to 100. */
MIREVO_API void setRed(int32_t address, uint8_t level);
/* Green LED level, clamped to 100. */
MIREVO_API void setGreen(int32_t address, uint8_t level);
/* Blue LED level, clamped to 100. */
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
/* Put the robot to sleep; clears every other bit of its first flag byte. */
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
/* Small green LED ledNumber (0..7) on (state != 0) or off. */
MIREVO_API void setSmallLed(int32_t address, int32_t ledNumber, int32_t state);
/* All small green LEDs off. */
MIREVO_API void turnOffSmallLeds(int32_t address);
/* All small green LEDs on. */
MIREVO_API void turnOnSmallLeds(int32_t address);
/* Request a sensor calibration (sent in the robot's next three packets). */
MIREVO_API void calibrateSensors(int32_t address);
/* Request a sensor calibration of every registered robot. */
MIREVO_API void calibrateSensorsForAll(void);
/* Request an odometry calibration (sent in the robot's next three packets). */
MIREVO_API void startOdometryCalibration(int32_t address);
/* Clear both command flag bytes of the robot. */
MIREVO_API void resetFlagTX(int32_t address);
/* Set every command field of one robot at once, unclamped; flags points to two bytes. */
MIREVO_API void setCompletePacket(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                  const uint8_t *flags, int8_t left, int8_t right,
                                  uint8_t smallLeds);
/* Set every command field and the address of every registered robot, unclamped. */
MIREVO_API void setCompletePacketForAll(const int32_t *addresses, const uint8_t *red,
                                        const uint8_t *green, const uint8_t *blue,
                                        const uint8_t *flags, const int8_t *left,
                                        const int8_t *right, const uint8_t *smallLeds);

/* ---- Sensor queries (-1 for an unregistered address unless said otherwise) ---- */

/* Proximity reading index (0..7). */
MIREVO_API int32_t getProximity(int32_t address, int32_t index);
/* Ambient proximity reading index (0..7). */
MIREVO_API int32_t getProximityAmbient(int32_t address, int32_t index);
/* Ground reading index (0..3). */
MIREVO_API int32_t getGround(int32_t address, int32_t index);
/* Ambient ground reading index (0..3). */
MIREVO_API int32_t getGroundAmbient(int32_t address, int32_t index);
/* Copy the 8 proximity readings; array untouched for an unregistered address. */
MIREVO_API void getAllProximity(int32_t address, int32_t *readings);
/* Copy the 8 ambient proximity readings; array untouched for an unregistered address. */
MIREVO_API void getAllProximityAmbient(int32_t address, int32_t *readings);
/* Copy the 4 ground readings; array untouched for an unregistered address. */
MIREVO_API void getAllGround(int32_t address, int32_t *readings);
/* Copy the 4 ambient ground readings; array untouched for an unregistered address. */
MIREVO_API void getAllGroundAmbient(int32_t address, int32_t *readings);
/* Copy 8 proximity readings per registered robot, robot id order. */
MIREVO_API void getAllProximityFromAll(int32_t *readings);
/* Copy 8 ambient proximity readings per registered robot, robot id order. */
MIREVO_API void getAllProximityAmbientFromAll(int32_t *readings);
/* Copy 4 ground readings per registered robot, robot id order. */
MIREVO_API void getAllGroundFromAll(int32_t *readings);
/* Copy 4 ambient ground readings per registered robot, robot id order. */
MIREVO_API void getAllGroundAmbientFromAll(int32_t *readings);
/* Raw battery reading; also updates the value getBatteryPercent returns. */
MIREVO_API int32_t getBatteryAdc(int32_t address);
/* Battery percentage computed by the last getBatteryAdc call, 0..100. */
MIREVO_API int32_t getBatteryPercent(int32_t address);
/* Accelerometer x. */
MIREVO_API int32_t getAccX(int32_t address);
/* Accelerometer y. */
MIREVO_API int32_t getAccY(int32_t address);
/* Accelerometer z. */
MIREVO_API int32_t getAccZ(int32_t address);
/* Selector position, 0..255. */
MIREVO_API int32_t getSelector(int32_t address);
/* Last TV-remote command, 0..255. */
MIREVO_API int32_t getTVRemoteCommand(int32_t address);
/* Odometry heading. */
MIREVO_API int32_t getOdomTheta(int32_t address);
/* Odometry x position. */
MIREVO_API int32_t getOdomXpos(int32_t address);
/* Odometry y position. */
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
/* Left motor step count. */
MIREVO_API int32_t getLeftMotSteps(int32_t address);
/* Right motor step count. */
MIREVO_API int32_t getRightMotSteps(int32_t address);
/* Percentage of replies received in the last 5 s period (100.0 before the first); -1.0 if unregistered. */
MIREVO_API double getRFQuality(int32_t address);

/* ---- Addressed message delivery ---- */

/* Clear the robot's delivery state. */
MIREVO_API void resetMessageIsSentFlag(int32_t address);
/* 1 once the robot has answered a packet sent after the last reset, else 0; -1 if unregistered. */
MIREVO_API int8_t messageIsSent(int32_t address);
/* Make the robot the only registered one, set all its commands and wait for its
 * acknowledgement: 0 acknowledged, 1 timed out (timeout in microseconds). */
MIREVO_API int32_t sendMessageToRobot(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                      const uint8_t *flags, int8_t left, int8_t right,
                                      uint8_t smallLeds, uint32_t timeoutUs);
/* Reset the delivery state and wait: 0 acknowledged, 1 timed out (timeout in microseconds). */
MIREVO_API int32_t waitForUpdate(int32_t address, uint32_t timeoutUs);

/* ---- Four-robot interface (robot ids 0..3) ---- */

/* Open the dongle and start the link for four robots, ids 0..3. */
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

#ifdef __cplusplus
}
#endif

#endif /* MIREVO_H */
