/**
 * @file mirevo.h
 * @brief Public interface of libpc-side-mirevo-library: drive a swarm of up to
 * 100 mirevo robots through the USB radio dongle.
 *
 * @par How it works
 * The library keeps a table of up to 100 robots: the commands the application
 * last set and the values each robot last reported. Setters only write the
 * table and getters only read it; neither waits for the radio. A
 * communication thread, started by startCommunication(), exchanges one packet
 * with the dongle at most every 4 ms, each packet carrying the commands of four
 * robots (robot ids 0-3, then 4-7, ...) and bringing back one report from each.
 * Robots are named by their 16-bit radio address everywhere, except in
 * setRobotAddress(), which takes a table index (robot id, 0..99, in the order
 * of registration). An address that is not registered is ignored by the
 * setters and answered with -1 (0 for the yes/no queries) by the getters.
 *
 * @par Freshness
 * With n registered robots every robot is exchanged once every
 * ceil(n/4) x 4 ms (4 ms for up to 4 robots, 100 ms for 100). A command goes
 * out with the robot's next exchange, and again with every later one until it
 * is changed. Each report carries one of five groups of values (see
 * @ref queries), so a given value is renewed every few exchanges of its robot.
 * Values of one robot read one after the other may come from two reports.
 *
 * @par Threads
 * Every function may be called from any application thread, at the same time
 * as from others, unless its group says otherwise:
 * - commands and sensor queries only write and read the robot table, without
 *   a lock; each value is written and read whole;
 * - registration calls (setRobotAddress(), setRobotAddresses(), the
 *   registration of startCommunication(), setCompletePacketForAll(),
 *   sendMessageToRobot()) take turns under one lock; a lookup on another
 *   thread meanwhile never names a robot that holds another address;
 * - starts and stops of the link take turns under another lock.
 * The library's own communication thread is the only other thread; it takes
 * neither lock and never blocks the caller. A log handler runs on the thread
 * that met the event (see @ref log).
 *
 * @par Before the start and after the stop
 * The robot table exists from program start (all zero) and is kept by
 * stopCommunication(): commands, queries, registration, the version, log and
 * status functions may be called at any time. Commands set before the start go
 * out with the first exchanges. Without a running link nothing is exchanged, so
 * waitForUpdate() and sendMessageToRobot() wait out their time-out.
 *
 * @par On exit
 * The robots keep their last commands when the link stops: set the wheel
 * speeds to 0, give the stop time to reach the robots (waitForUpdate() returns
 * once a robot has answered a packet sent after the call), then call
 * stopCommunication(), which ends the thread and closes the dongle.
 *
 * @code
 *     int32_t robots[] = {4711};
 *     startCommunication(robots, 1);
 *     setLeftSpeed(4711, 20);  setRightSpeed(4711, 20);
 *     ...
 *     setLeftSpeed(4711, 0);   setRightSpeed(4711, 0);
 *     waitForUpdate(4711, 500000);
 *     stopCommunication();
 * @endcode
 */
#ifndef MIREVO_H
#define MIREVO_H

#include <stdint.h>

/**
 * @defgroup version Version
 * @brief The version this header belongs to, and the one of the library loaded.
 * @{
 */

/** Major version: it changes when callers must be rebuilt (a new SONAME). */
#define MIREVO_VERSION_MAJOR 0
/** Minor version: it changes when functions are added. */
#define MIREVO_VERSION_MINOR 1
/** Patch version: it changes for fixes only. */
#define MIREVO_VERSION_PATCH 0
/** The version as text. */
#define MIREVO_VERSION_STRING "0.1.0"
/** One comparable number, as in `#if MIREVO_VERSION >= MIREVO_VERSION_NUMBER(0, 2, 0)`. */
#define MIREVO_VERSION_NUMBER(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
/** This header's version as one number (0.1.0 is 100). */
#define MIREVO_VERSION \
    MIREVO_VERSION_NUMBER(MIREVO_VERSION_MAJOR, MIREVO_VERSION_MINOR, MIREVO_VERSION_PATCH)

/** @} */

/**
 * @defgroup limits Limits
 * @brief Sizes of the robot table and of the sensor arrays.
 * @{
 */

#define MIREVO_MAX_ROBOTS 100        /**< Robots the table holds: robot ids 0..99. */
#define MIREVO_PROXIMITY_SENSORS 8   /**< Proximity (and ambient proximity) readings per robot. */
#define MIREVO_GROUND_SENSORS 4      /**< Ground (and ambient ground) readings per robot. */

/** @} */

/** @cond INTERNAL */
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
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup version
 * @{ */

/**
 * The version the loaded library was built as, so that a program that loads
 * the DLL or the shared object can check that it got what it was built for.
 *
 * @return MIREVO_VERSION of the library's own build (0.1.0 is 100); compare
 *         with this header's MIREVO_VERSION.
 * @par Threads
 * Any thread, any time.
 */
MIREVO_API int32_t getLibraryVersion(void);

/** @} */

/**
 * @defgroup registration Registration and lookup
 * @brief Which robot addresses the library serves, and under which robot ids.
 *
 * Threads: any thread, any time. The calls that register take turns under one
 * lock (so do the registering parts of startCommunication(),
 * setCompletePacketForAll() and sendMessageToRobot()); lookups take no lock
 * and may run meanwhile on other threads, each finding the robot under the
 * registration before or after the call. Which of two registrations on two
 * threads comes last is the program's to decide.
 * @{
 */

/**
 * Robot id of the first registered robot with this address.
 *
 * @param address Robot address; all 32 bits are compared, although only the
 *        low 16 travel over the radio.
 * @return Robot id 0..getRobotCount()-1, or -1 if no registered robot has the address.
 */
MIREVO_API int32_t getIdFromAddress(int32_t address);

/**
 * Store an address at a robot id. The number of registered robots is
 * unchanged, so an id at or above getRobotCount() is not found by its address
 * until it is registered (the four-robot interface registers ids 0..3).
 *
 * @param robotId Table index 0..99; any other value changes nothing.
 * @param address The robot's radio address (the low 16 bits go over the radio).
 */
MIREVO_API void setRobotAddress(int32_t robotId, int32_t address);

/**
 * Register addresses as robot ids 0..count-1, in order. The ids keep the
 * commands and values of the robots that had them before.
 *
 * @param addresses count robot addresses; not read when count is 0 or less.
 * @param count Number of robots, clamped to 0..100.
 */
MIREVO_API void setRobotAddresses(const int32_t *addresses, int32_t count);

/**
 * Number of registered robots.
 *
 * @return 0..100: robot ids 0 to the count - 1 are registered (4 after
 *         openRobotComm()); the `ForAll` and `FromAll` functions use that many
 *         entries.
 */
MIREVO_API int32_t getRobotCount(void);

/** @} */

/**
 * @defgroup link Link control
 * @brief Starting, stopping and pausing the exchanges with the dongle.
 *
 * Threads: any application thread; starts and stops take turns under one
 * lock. Never from a log handler (a stop waits for the communication thread,
 * which may be the one running the handler).
 * @{
 */

/**
 * Open the dongle, start the communication thread and register the robots.
 * Returns at once, dongle or not: dongleIsConnected() and getLinkError() tell
 * which. Without a dongle it logs "Could not find/open device" and what to do,
 * then looks for the dongle about once a second. While the link runs, a
 * further call only registers the robots. A pause set with stopTransferData()
 * before the call holds until resumeTransferData().
 *
 * @param addresses count robot addresses, registered as robot ids 0..count-1.
 * @param count Number of robots, clamped to 0..100.
 * @par Side effects
 * Starts one thread; opens the dongle (libusb).
 */
MIREVO_API void startCommunication(const int32_t *addresses, int32_t count);

/**
 * Stop the communication thread and close the dongle; the robot table is kept
 * and the robots keep their last commands. Returns within about 20 ms even
 * when the dongle stopped answering. Does nothing when the link is not running.
 */
MIREVO_API void stopCommunication(void);

/**
 * Pause the exchanges after the one under way; the robots keep their last
 * commands. The paused thread uses no processor time.
 */
MIREVO_API void stopTransferData(void);

/** Resume paused exchanges (nothing happens when none are paused). */
MIREVO_API void resumeTransferData(void);

/** @} */

/**
 * @defgroup status Link status
 * @brief Whether the dongle is in use, and why not.
 *
 * Threads: any thread, any time.
 * @{
 */

#define MIREVO_LINK_OK 0              /**< No failure since the link last worked. */
#define MIREVO_LINK_NO_DONGLE 1       /**< No dongle on the USB bus. */
#define MIREVO_LINK_NO_PERMISSION 2   /**< The dongle is there but this user may not open it (udev rule; on Windows, no WinUSB driver). */
#define MIREVO_LINK_BUSY 3            /**< Another program holds the dongle. */
#define MIREVO_LINK_TRANSFER_ERROR 4  /**< A transfer or another USB call failed (the log has libusb's code). */

/**
 * Whether the dongle is open and its interface claimed.
 *
 * @return 1 while it is, else 0. The link opens it again by itself about once
 *         a second after an unplug, or when it was not there at the start; this
 *         turns 1 again as soon as that succeeds.
 */
MIREVO_API int32_t dongleIsConnected(void);

/**
 * The cause of the link's last failure.
 *
 * @return One of MIREVO_LINK_OK, MIREVO_LINK_NO_DONGLE,
 *         MIREVO_LINK_NO_PERMISSION, MIREVO_LINK_BUSY,
 *         MIREVO_LINK_TRANSFER_ERROR. MIREVO_LINK_OK before the first start
 *         and again after each successful open or transfer; a stop keeps the
 *         last value.
 */
MIREVO_API int32_t getLinkError(void);

/**
 * A link error as text, for a message to the user (libusb_strerror does the
 * same for libusb's codes).
 *
 * @param error A value of getLinkError(): MIREVO_LINK_OK,
 *        MIREVO_LINK_NO_DONGLE, MIREVO_LINK_NO_PERMISSION, MIREVO_LINK_BUSY or
 *        MIREVO_LINK_TRANSFER_ERROR; any other value is accepted too.
 * @return A short English text without a newline, e.g. "another program holds
 *         the dongle", or "unknown link error" for a value that is no link
 *         error. Never NULL; static, valid for as long as the library is
 *         loaded, never to be freed.
 */
MIREVO_API const char *getLinkErrorText(int32_t error);

/** @} */

/**
 * @defgroup log Log lines
 * @brief Where the library's lines go.
 *
 * The library reports failures as lines: "send error!" and "receive error!"
 * (standard output), "Could not find/open device", the lines that say why and
 * what to do, libusb's error codes and "Error creating thread" (standard
 * error). A log handler receives every one of them in place of the streams.
 * @{
 */

#define MIREVO_LOG_ERROR 0    /**< A call or an exchange failed. */
#define MIREVO_LOG_WARNING 1  /**< The dongle is missing or unusable; the link goes on looking for it. */
#define MIREVO_LOG_INFO 2     /**< Why the last line happened and what to do about it. */

/**
 * Receives one line of the library's output.
 *
 * @param level MIREVO_LOG_ERROR, MIREVO_LOG_WARNING or MIREVO_LOG_INFO.
 * @param line The text, without a newline; valid only during the call.
 * @param context What was given to setLogHandler().
 */
typedef void (*MirevoLogHandler)(int32_t level, const char *line, void *context);

/**
 * Send every line the library prints to a handler instead of standard output
 * and standard error. A program can so silence the two lines per exchange
 * that a missing dongle produces (500 a second), or put them in its own log.
 *
 * The handler is called on the thread that met the event: often the
 * communication thread (failed exchanges, reconnection), else the thread that
 * called startCommunication() (or the packet trace's writer, for a trace file
 * that fails). Calls never overlap. Keep it short: the
 * communication thread waits for it. It may call any function but link
 * control, and setLogHandler() itself.
 *
 * @param handler The new handler; NULL restores the standard streams, with
 *        exactly the lines and streams of a program that never set one.
 * @param context Handed to every call of the handler.
 * @par Threads
 * Any thread, any time. Returns once a line being handled on another thread
 * is done: from then on the old handler is never called, so its context may
 * be freed.
 */
MIREVO_API void setLogHandler(MirevoLogHandler handler, void *context);

/** @} */

/**
 * @defgroup commands Commands
 * @brief What the robots are told; each takes effect at the robot's next exchange.
 *
 * A command for an unregistered address changes nothing. Threads: any thread,
 * any time (also before the start and after the stop).
 *
 * Wheel speeds are in the robot's own speed unit, -127..127, positive
 * forwards; the magnitude travels in 7 bits, so -128 goes out as 0 (stop).
 * Equal speeds drive straight, opposite speeds turn on the spot.
 * @{
 */

/**
 * Left wheel speed.
 * @param address Robot address.
 * @param speed -127..127 in the robot's speed unit, positive forwards (-128 stops the wheel).
 */
MIREVO_API void setLeftSpeed(int32_t address, int8_t speed);
/**
 * Right wheel speed.
 * @param address Robot address.
 * @param speed -127..127 in the robot's speed unit, positive forwards (-128 stops the wheel).
 */
MIREVO_API void setRightSpeed(int32_t address, int8_t speed);
/**
 * Left wheel speeds of every registered robot.
 * @param speeds getRobotCount() speeds, indexed by robot id.
 */
MIREVO_API void setLeftSpeedForAll(const int8_t *speeds);
/**
 * Right wheel speeds of every registered robot.
 * @param speeds getRobotCount() speeds, indexed by robot id.
 */
MIREVO_API void setRightSpeedForAll(const int8_t *speeds);
/**
 * Red LED level.
 * @param address Robot address.
 * @param level 0 (off) .. 100 (full); higher levels give 100.
 */
MIREVO_API void setRed(int32_t address, uint8_t level);
/**
 * Green LED level.
 * @param address Robot address.
 * @param level 0 (off) .. 100 (full); higher levels give 100.
 */
MIREVO_API void setGreen(int32_t address, uint8_t level);
/**
 * Blue LED level.
 * @param address Robot address.
 * @param level 0 (off) .. 100 (full); higher levels give 100.
 */
MIREVO_API void setBlue(int32_t address, uint8_t level);
/**
 * Red levels of every registered robot.
 * @param levels getRobotCount() levels by robot id; levels above 100 are set to 100 in place.
 */
MIREVO_API void setRedForAll(uint8_t *levels);
/**
 * Green levels of every registered robot.
 * @param levels getRobotCount() levels by robot id; levels above 100 are set to 100 in place.
 */
MIREVO_API void setGreenForAll(uint8_t *levels);
/**
 * Blue levels of every registered robot.
 * @param levels getRobotCount() levels by robot id; levels above 100 are set to 100 in place.
 */
MIREVO_API void setBlueForAll(uint8_t *levels);
/** Switch the front IR emitters on (first flag byte bit 0x02). @param address Robot address. */
MIREVO_API void turnOnFrontIRs(int32_t address);
/** Switch the front IR emitters off. @param address Robot address. */
MIREVO_API void turnOffFrontIRs(int32_t address);
/** Switch the back IR emitter on (first flag byte bit 0x01). @param address Robot address. */
MIREVO_API void turnOnBackIR(int32_t address);
/** Switch the back IR emitter off. @param address Robot address. */
MIREVO_API void turnOffBackIR(int32_t address);
/** Switch all IR emitters on. @param address Robot address. */
MIREVO_API void turnOnAllIRs(int32_t address);
/** Switch all IR emitters off. @param address Robot address. */
MIREVO_API void turnOffAllIRs(int32_t address);
/** Let the robot receive TV-remote commands (bit 0x04). @param address Robot address. */
MIREVO_API void enableTVRemote(int32_t address);
/** Stop TV-remote reception. @param address Robot address. */
MIREVO_API void disableTVRemote(int32_t address);
/**
 * Put the robot to sleep: its packets carry only its first flag byte and its
 * address, no LED levels and no speeds, until disableSleep(). Clears every
 * other bit of its first flag byte (IR emitters, TV remote, obstacle and cliff
 * avoidance, a pending sensor calibration): switch them on again after
 * disableSleep().
 * @param address Robot address.
 */
MIREVO_API void enableSleep(int32_t address);
/** Wake the robot (the bits cleared by enableSleep() stay cleared). @param address Robot address. */
MIREVO_API void disableSleep(int32_t address);
/** Let the robot avoid obstacles on its own (bit 0x40). @param address Robot address. */
MIREVO_API void enableObstacleAvoidance(int32_t address);
/** Stop the robot's own obstacle avoidance. @param address Robot address. */
MIREVO_API void disableObstacleAvoidance(int32_t address);
/** Let the robot avoid cliffs on its own (bit 0x80). @param address Robot address. */
MIREVO_API void enableCliffAvoidance(int32_t address);
/** Stop the robot's own cliff avoidance. @param address Robot address. */
MIREVO_API void disableCliffAvoidance(int32_t address);
/**
 * Switch one small green LED. The robot has eight, each one bit of the
 * small-LED byte.
 * @param address Robot address.
 * @param ledNumber 0..7; any other number changes nothing.
 * @param state 0 off, any other value on.
 */
MIREVO_API void setSmallLed(int32_t address, int32_t ledNumber, int32_t state);
/** All small green LEDs off. @param address Robot address. */
MIREVO_API void turnOffSmallLeds(int32_t address);
/** All small green LEDs on. @param address Robot address. */
MIREVO_API void turnOnSmallLeds(int32_t address);
/**
 * Request a sensor calibration: sent in the robot's next three packets, then
 * withdrawn; getFlagTX() index 0 shows bit 0x10 while it is pending.
 * @param address Robot address.
 */
MIREVO_API void calibrateSensors(int32_t address);
/** Request a sensor calibration of every registered robot. */
MIREVO_API void calibrateSensorsForAll(void);
/**
 * Request an odometry calibration: sent in the robot's next three packets;
 * getFlagTX() index 1 shows bit 0x01 while it is pending.
 * @param address Robot address.
 */
MIREVO_API void startOdometryCalibration(int32_t address);
/**
 * Clear both command flag bytes of the robot. After enableSleep() its packets
 * keep the sleep form (no LEDs, no speeds) until disableSleep().
 * @param address Robot address.
 */
MIREVO_API void resetFlagTX(int32_t address);
/**
 * Set every command field of one robot at once, unclamped.
 * @param address Robot address.
 * @param red Red LED level, 0..100 (sent as given).
 * @param green Green LED level, 0..100 (sent as given).
 * @param blue Blue LED level, 0..100 (sent as given).
 * @param flags Two bytes: first and second flag byte (see getFlagTX()).
 * @param left Left wheel speed, -127..127.
 * @param right Right wheel speed, -127..127.
 * @param smallLeds The eight small LEDs, one bit each.
 */
MIREVO_API void setCompletePacket(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                  const uint8_t *flags, int8_t left, int8_t right,
                                  uint8_t smallLeds);
/**
 * Set every command field and the address of every registered robot,
 * unclamped. Each array has one entry per registered robot (getRobotCount())
 * in robot id order, flags two. Registers the addresses: see
 * @ref registration for its thread rule.
 * @param addresses Robot addresses, stored at their robot ids.
 * @param red Red LED levels.
 * @param green Green LED levels.
 * @param blue Blue LED levels.
 * @param flags Two flag bytes per robot.
 * @param left Left wheel speeds.
 * @param right Right wheel speeds.
 * @param smallLeds Small-LED bytes.
 */
MIREVO_API void setCompletePacketForAll(const int32_t *addresses, const uint8_t *red,
                                        const uint8_t *green, const uint8_t *blue,
                                        const uint8_t *flags, const int8_t *left,
                                        const int8_t *right, const uint8_t *smallLeds);

/** @} */

/**
 * @defgroup queries Sensor queries
 * @brief The values the robots last reported.
 *
 * Threads: any thread, any time. Every value is the robot's raw reading, a
 * signed 16-bit number on the radio (-32768..32767) unless said otherwise, 0
 * until the robot's first report. -1 is a possible reading of the proximity,
 * ground, accelerometer, odometry, motor step and battery values, so there -1
 * does not prove an unregistered address (ask getIdFromAddress()); for the
 * selector, the TV remote, the flag bytes, the battery percentage and the
 * vertical angle it does. Array queries leave the caller's array untouched for
 * an unregistered address.
 *
 * Proximity: eight infrared sensors around the body, index 0 at the front,
 * then clockwise (1 front-right, 2 right, 3 back-right, 4 back, 5 back-left,
 * 6 left, 7 front-left). The reading grows as an obstacle comes nearer, from
 * about 0 with nothing in range; the ambient reading is the infrared light the
 * sensor sees by itself. Ground: four infrared sensors facing the floor, index
 * 0..3, reading the light it reflects (on the simulated robots, higher over a
 * lighter floor). Accelerometer: raw counts on three axes; a robot standing
 * flat reads about 0 on x and y and gravity on z. Odometry: x and y position in
 * the robot's odometry unit (millimetres on the simulated robots) and the
 * heading in whole degrees (the robot reports tenths; the library divides by
 * 10, truncating towards 0). Motor steps: 32-bit counts of wheel travel.
 *
 * What one report carries, so what is renewed together: proximity 0-3 and 5-7
 * with the status bits; proximity 4, ground, accelerometer x and y and the TV
 * remote; ambient proximity 0-3 and 5-7 with the selector; ambient proximity 4,
 * ambient ground, accelerometer z and battery; motor steps and odometry.
 * @{
 */

/**
 * One proximity reading.
 * @param address Robot address.
 * @param index 0 front, clockwise to 7.
 * @return The reading, or -1 for an unregistered address or another index.
 */
MIREVO_API int32_t getProximity(int32_t address, int32_t index);
/**
 * One ambient proximity reading.
 * @param address Robot address.
 * @param index 0..7, as for getProximity().
 * @return The reading, or -1 for an unregistered address or another index.
 */
MIREVO_API int32_t getProximityAmbient(int32_t address, int32_t index);
/**
 * One ground reading.
 * @param address Robot address.
 * @param index 0..3.
 * @return The reading, or -1 for an unregistered address or another index.
 */
MIREVO_API int32_t getGround(int32_t address, int32_t index);
/**
 * One ambient ground reading.
 * @param address Robot address.
 * @param index 0..3.
 * @return The reading, or -1 for an unregistered address or another index.
 */
MIREVO_API int32_t getGroundAmbient(int32_t address, int32_t index);
/**
 * Copy the 8 proximity readings of one robot.
 * @param address Robot address.
 * @param readings MIREVO_PROXIMITY_SENSORS entries, filled by index; untouched for an unregistered address.
 */
MIREVO_API void getAllProximity(int32_t address, int32_t *readings);
/**
 * Copy the 8 ambient proximity readings of one robot.
 * @param address Robot address.
 * @param readings MIREVO_PROXIMITY_SENSORS entries; untouched for an unregistered address.
 */
MIREVO_API void getAllProximityAmbient(int32_t address, int32_t *readings);
/**
 * Copy the 4 ground readings of one robot.
 * @param address Robot address.
 * @param readings MIREVO_GROUND_SENSORS entries; untouched for an unregistered address.
 */
MIREVO_API void getAllGround(int32_t address, int32_t *readings);
/**
 * Copy the 4 ambient ground readings of one robot.
 * @param address Robot address.
 * @param readings MIREVO_GROUND_SENSORS entries; untouched for an unregistered address.
 */
MIREVO_API void getAllGroundAmbient(int32_t address, int32_t *readings);
/**
 * Copy the proximity readings of every registered robot.
 * @param readings 8 x getRobotCount() entries: robot id 0's eight, then id 1's, ...
 */
MIREVO_API void getAllProximityFromAll(int32_t *readings);
/**
 * Copy the ambient proximity readings of every registered robot.
 * @param readings 8 x getRobotCount() entries, robot id order.
 */
MIREVO_API void getAllProximityAmbientFromAll(int32_t *readings);
/**
 * Copy the ground readings of every registered robot.
 * @param readings 4 x getRobotCount() entries, robot id order.
 */
MIREVO_API void getAllGroundFromAll(int32_t *readings);
/**
 * Copy the ambient ground readings of every registered robot.
 * @param readings 4 x getRobotCount() entries, robot id order.
 */
MIREVO_API void getAllGroundAmbientFromAll(int32_t *readings);
/**
 * Raw battery reading; also computes the value that getBatteryPercent() returns.
 * @param address Robot address.
 * @return The raw reading (780 and below is empty, 934 and above full), or -1
 *         for an unregistered address (also a possible reading).
 */
MIREVO_API int32_t getBatteryAdc(int32_t address);
/**
 * Battery percentage computed by the last getBatteryAdc() call for the robot,
 * however old: it changes only when getBatteryAdc() is called.
 * @param address Robot address.
 * @return 0..100 (0 before the first getBatteryAdc()), or -1 for an unregistered address.
 */
MIREVO_API int32_t getBatteryPercent(int32_t address);
/**
 * Accelerometer x.
 * @param address Robot address.
 * @return Raw counts, or -1 for an unregistered address.
 */
MIREVO_API int32_t getAccX(int32_t address);
/**
 * Accelerometer y.
 * @param address Robot address.
 * @return Raw counts, or -1 for an unregistered address.
 */
MIREVO_API int32_t getAccY(int32_t address);
/**
 * Accelerometer z (gravity when the robot stands flat).
 * @param address Robot address.
 * @return Raw counts, or -1 for an unregistered address.
 */
MIREVO_API int32_t getAccZ(int32_t address);
/**
 * Selector position.
 * @param address Robot address.
 * @return 0..255, or -1 for an unregistered address.
 */
MIREVO_API int32_t getSelector(int32_t address);
/**
 * Last TV-remote command.
 * @param address Robot address.
 * @return 0..255, or -1 for an unregistered address.
 */
MIREVO_API int32_t getTVRemoteCommand(int32_t address);
/**
 * Odometry heading.
 * @param address Robot address.
 * @return Whole degrees, or -1 for an unregistered address (also a possible heading).
 */
MIREVO_API int32_t getOdomTheta(int32_t address);
/**
 * Odometry x position.
 * @param address Robot address.
 * @return In the robot's odometry unit (millimetres on the simulated robots), or -1 for an unregistered address.
 */
MIREVO_API int32_t getOdomXpos(int32_t address);
/**
 * Odometry y position.
 * @param address Robot address.
 * @return In the robot's odometry unit (millimetres on the simulated robots), or -1 for an unregistered address.
 */
MIREVO_API int32_t getOdomYpos(int32_t address);
/**
 * Vertical angle from accelerometer x and y, as computeVerticalAngle(x, y).
 * @param address Robot address.
 * @return Whole degrees 0..359, or -1 for an unregistered address.
 */
MIREVO_API int32_t getVerticalAngle(int32_t address);
/**
 * Angle of (first, second) as atan2(first, second), truncated to whole degrees.
 * @param first The atan2 numerator (accelerometer x).
 * @param second The atan2 denominator (accelerometer y).
 * @return Whole degrees 0..359.
 */
MIREVO_API int32_t computeVerticalAngle(int32_t first, int32_t second);
/**
 * Whether the robot is charging (status bit 0x01).
 * @param address Robot address.
 * @return 1 if it is, else 0 (0 for an unregistered address).
 */
MIREVO_API int32_t robotIsCharging(int32_t address);
/**
 * Whether the robot's button is pressed (status bit 0x02).
 * @param address Robot address.
 * @return 1 if it is, else 0 (0 for an unregistered address).
 */
MIREVO_API int32_t buttonIsPressed(int32_t address);
/**
 * Whether the robot's battery is charged (status bit 0x04).
 * @param address Robot address.
 * @return 1 if it is, else 0 (0 for an unregistered address).
 */
MIREVO_API int32_t robotIsCharged(int32_t address);
/**
 * One command flag byte, as the library will send it.
 * @param address Robot address.
 * @param index 0 first flag byte (IR emitters 0x01/0x02, TV remote 0x04,
 *        sleep 0x08, sensor calibration 0x10, obstacle 0x40 and cliff 0x80
 *        avoidance), 1 second flag byte (odometry calibration 0x01).
 * @return 0..255, or -1 for an unregistered address or another index.
 */
MIREVO_API int32_t getFlagTX(int32_t address, int32_t index);
/**
 * Status byte reported by the robot (charging 0x01, button 0x02, charged 0x04).
 * @param address Robot address.
 * @return 0..255, or -1 for an unregistered address.
 */
MIREVO_API int32_t getFlagRX(int32_t address);
/**
 * Left motor step count.
 * @param address Robot address.
 * @return 32-bit count of wheel travel, or -1 for an unregistered address (also a possible count).
 */
MIREVO_API int32_t getLeftMotSteps(int32_t address);
/**
 * Right motor step count.
 * @param address Robot address.
 * @return 32-bit count of wheel travel, or -1 for an unregistered address (also a possible count).
 */
MIREVO_API int32_t getRightMotSteps(int32_t address);
/**
 * Link quality of one robot over the last 5 s period.
 * @param address Robot address.
 * @return 100 minus the robot's missed replies as a percentage of all
 *         exchanges in the period (with more than four robots a silent robot
 *         therefore stays above 0); 100.0 until the first period has ended,
 *         even without a dongle; -1.0 for an unregistered address.
 */
MIREVO_API double getRFQuality(int32_t address);

/** @} */

/**
 * @defgroup delivery Addressed message delivery
 * @brief Knowing that a robot has received its commands.
 *
 * Threads: any thread. sendMessageToRobot() registers, so it follows the rule
 * of @ref registration. Without a running link no robot answers, so the waits
 * run to their time-out.
 * @{
 */

/** Clear the robot's delivery state. @param address Robot address. */
MIREVO_API void resetMessageIsSentFlag(int32_t address);
/**
 * Whether the robot has answered since the last reset.
 * @param address Robot address.
 * @return 1 once the robot has answered a packet sent after the last reset,
 *         else 0; -1 for an unregistered address.
 */
MIREVO_API int8_t messageIsSent(int32_t address);
/**
 * Make the robot the only registered one, set all its commands and wait for
 * its acknowledgement. The other robots are no longer registered afterwards:
 * register them again. Blocks the calling thread (polling every 1 ms) until
 * the acknowledgement or the time-out.
 * @param address Robot address, registered as robot id 0.
 * @param red Red LED level, 0..100 (sent as given).
 * @param green Green LED level, 0..100 (sent as given).
 * @param blue Blue LED level, 0..100 (sent as given).
 * @param flags Two bytes: first and second flag byte.
 * @param left Left wheel speed, -127..127.
 * @param right Right wheel speed, -127..127.
 * @param smallLeds The eight small LEDs, one bit each.
 * @param timeoutUs Longest wait, in microseconds.
 * @return 0 acknowledged, 1 timed out.
 */
MIREVO_API int32_t sendMessageToRobot(int32_t address, uint8_t red, uint8_t green, uint8_t blue,
                                      const uint8_t *flags, int8_t left, int8_t right,
                                      uint8_t smallLeds, uint32_t timeoutUs);
/**
 * Reset the delivery state and wait until the robot answers a packet sent
 * afterwards, so one that carried the commands set before the call. Blocks the
 * calling thread.
 * @param address Robot address.
 * @param timeoutUs Longest wait, in microseconds.
 * @return 0 acknowledged, 1 timed out (at once for an unregistered address).
 */
MIREVO_API int32_t waitForUpdate(int32_t address, uint32_t timeoutUs);

/** @} */

/**
 * @defgroup four Four-robot interface
 * @brief The link for exactly four robots, robot ids 0..3, addressed by array.
 *
 * Threads: openRobotComm() and closeRobotComm() as @ref link, the others as
 * @ref commands and @ref queries.
 * @{
 */

/**
 * Open the dongle and start the link for four robots, ids 0..3; give them
 * their addresses with setRobotAddress() (they are 0 until then).
 */
MIREVO_API void openRobotComm(void);
/** Stop the link started by openRobotComm(), as stopCommunication(). */
MIREVO_API void closeRobotComm(void);
/** Left wheel speeds of robot ids 0..3. @param speeds 4 speeds, -127..127. */
MIREVO_API void setLeftSpeed4(const int8_t *speeds);
/** Right wheel speeds of robot ids 0..3. @param speeds 4 speeds, -127..127. */
MIREVO_API void setRightSpeed4(const int8_t *speeds);
/** Red levels of robot ids 0..3. @param levels 4 levels 0..100; higher ones are set to 100 in place. */
MIREVO_API void setRed4(uint8_t *levels);
/** Green levels of robot ids 0..3. @param levels 4 levels 0..100; higher ones are set to 100 in place. */
MIREVO_API void setGreen4(uint8_t *levels);
/** Blue levels of robot ids 0..3. @param levels 4 levels 0..100; higher ones are set to 100 in place. */
MIREVO_API void setBlue4(uint8_t *levels);
/** Copy the proximity readings of robot ids 0..3. @param readings 32 entries, 8 per robot. */
MIREVO_API void getAllProximity4(int32_t *readings);
/** Copy the ambient proximity readings of robot ids 0..3. @param readings 32 entries, 8 per robot. */
MIREVO_API void getAllProximityAmbient4(int32_t *readings);
/** Copy the ground readings of robot ids 0..3. @param readings 16 entries, 4 per robot. */
MIREVO_API void getAllGround4(int32_t *readings);
/** Copy the ambient ground readings of robot ids 0..3. @param readings 16 entries, 4 per robot. */
MIREVO_API void getAllGroundAmbient4(int32_t *readings);
/** Request a sensor calibration of robot ids 0..3. */
MIREVO_API void calibrateSensors4(void);
/** Clear the robot's delivery state (as resetMessageIsSentFlag()). @param address Robot address. */
MIREVO_API void resetTxFlag(int32_t address);

/** @} */

/**
 * @defgroup trace Packet trace
 * @brief Every USB transfer with the dongle in a capture file for Wireshark.
 *
 * The file is a pcap capture in Linux usbmon framing
 * (LINKTYPE_USB_LINUX_MMAPPED) that Wireshark and tshark read as a capture of
 * the bus: the command packet on bulk endpoint 0x01 and the reply on 0x81,
 * each with its times, status and lengths, failed and short transfers as they
 * ended. A thread of the library writes it, so the link never waits for the
 * disk. Without these calls, the environment variable MIREVO_TRACE=FILE starts
 * such a trace when the link starts and ends it when the link stops; the
 * library's thread opens the file, so startCommunication() never waits for it.
 *
 * FILE may be a FIFO, for a live capture (`wireshark -k -i FIFO`): nothing
 * waits for its reader. The trace starts when a reader opens it, with one log
 * line if none has after a second, and ends with one when the reader goes.
 *
 * Threads: any thread, any time; starts and stops take turns.
 * @{
 */

/**
 * Start a packet trace.
 *
 * @param path The file to write; an existing file is replaced. A trace that
 *        runs already ends first.
 * @return 0 when the trace runs (into a FIFO: from when a reader opens it);
 *         -1 when the file cannot be written, which one log line explains
 *         (the link runs on untraced). It waits for the file's opening at
 *         most a second (a hung file system), then returns 0 and the trace
 *         starts once the file opens.
 */
MIREVO_API int32_t startPacketTrace(const char *path);

/**
 * End the packet trace: the transfers made so far are written and the file is
 * closed. Nothing happens when no trace runs.
 */
MIREVO_API void stopPacketTrace(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* MIREVO_H */
