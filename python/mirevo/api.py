"""One Python function per function of mirevo.h.

Names are the C names in snake case (setLeftSpeed -> set_left_speed,
getRFQuality -> get_rf_quality, setRed4 -> set_red4). Robots are named by
their radio address, as in C. Where C fills or reads a caller's array, these
functions take or return lists. Arguments outside what the C types can carry
raise ValueError instead of wrapping around silently.

Each call only writes or reads the library's robot table: the communication
thread started by start_communication sends commands with the robot's next
packet and stores what the robots report. Any thread may call these; the
registering calls take turns, and so do the starts and stops of the link.
"""

import math
import os
import time
from ctypes import c_int8, c_int32, c_uint8

from ._c import library as _lib

MAX_ROBOTS = 100
PROXIMITY_SENSORS = 8
GROUND_SENSORS = 4
SMALL_LEDS = 8

# Sensor readings are 16-bit on the radio: this value never comes back.
_UNTOUCHED = 0x7FFFFFFF

# Robot addresses are 16 bits on the radio; a larger number would drive the
# robot of its low 16 bits.
MAX_ADDRESS = 0xFFFF


def _integer(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must lie in {low}..{high}, not {value}")
    return value


def _address(value, name="address"):
    return _integer(name, value, 0, MAX_ADDRESS)


def _speed(value, name="speed"):
    return _integer(name, value, -128, 127)


def _byte(value, name):
    return _integer(name, value, 0, 255)


def _timeout(value):
    return _integer("timeout_us", value, 0, 2**32 - 1)


def _array(ctype, values, check, name, length=None):
    values = list(values)
    if length is not None and len(values) != length:
        raise ValueError(f"{name} needs {length} values, not {len(values)}")
    for index, value in enumerate(values):
        check(value, f"{name}[{index}]")
    return (ctype * max(len(values), 1))(*values)


def _for_registered(ctype, values, check, name):
    """A table-sized array for a ForAll call: one value per registered robot."""
    values = list(values)
    count = registered_count()
    if len(values) != count:
        raise ValueError(f"{name} needs one value per registered robot ({count}), not {len(values)}")
    for index, value in enumerate(values):
        check(value, f"{name}[{index}]")
    return (ctype * MAX_ROBOTS)(*values), count


def _rows(flat, width, count):
    return [list(flat[width * i:width * (i + 1)]) for i in range(count)]


def _untouched_buffer(size):
    return (c_int32 * size)(*([_UNTOUCHED] * size))


# ---- Registration and lookup ----

def get_id_from_address(address):
    """Robot id (0..99) of the first registered robot with this address, or -1."""
    return _lib.getIdFromAddress(_address(address))


def set_robot_address(robot_id, address):
    """Store an address at a robot id (0..99); the number of registered robots is unchanged."""
    _lib.setRobotAddress(_integer("robot_id", robot_id, 0, MAX_ROBOTS - 1), _address(address))


def set_robot_addresses(addresses):
    """Register the addresses (at most 100) as robot ids 0, 1, ... in order."""
    addresses = list(addresses)
    if len(addresses) > MAX_ROBOTS:
        raise ValueError(f"at most {MAX_ROBOTS} robots, not {len(addresses)}")
    array = _array(c_int32, addresses, _address, "addresses")
    _lib.setRobotAddresses(array, len(addresses))


def get_robot_count():
    """The number of registered robots (robot ids 0..count-1), 0..100."""
    return _lib.getRobotCount()


def registered_count():
    """The number of registered robots: the same as get_robot_count."""
    return get_robot_count()


# ---- Link control ----

def start_communication(addresses):
    """Open the dongle, start the communication thread and register the addresses.

    Returns at once whether or not a dongle is there; see dongle_is_connected.
    While the link runs, a second call only registers the addresses.
    """
    addresses = list(addresses)
    if len(addresses) > MAX_ROBOTS:
        raise ValueError(f"at most {MAX_ROBOTS} robots, not {len(addresses)}")
    array = _array(c_int32, addresses, _address, "addresses")
    _lib.startCommunication(array, len(addresses))


def stop_communication():
    """Stop the communication thread and close the dongle; the robot table is kept.

    The robots keep their last commands: set their speeds to 0 first (Link does).
    """
    _lib.stopCommunication()


def stop_transfer_data():
    """Pause the exchanges after the one under way."""
    _lib.stopTransferData()


def resume_transfer_data():
    """Resume paused exchanges."""
    _lib.resumeTransferData()


def dongle_is_connected():
    """True while the dongle is open and its interface claimed.

    start_communication returns at once whether or not a dongle is there: ask
    this to know. After an unplug, or when the dongle was missing at the start,
    the link opens it again by itself about once a second.
    """
    return _lib.dongleIsConnected() == 1


# ---- Commands (each takes effect with the robot's next packet) ----

def set_left_speed(address, speed):
    """Left wheel speed, -127..127 (-128 goes out as 0); the sign is the direction."""
    _lib.setLeftSpeed(_address(address), _speed(speed))


def set_right_speed(address, speed):
    """Right wheel speed, -127..127 (-128 goes out as 0)."""
    _lib.setRightSpeed(_address(address), _speed(speed))


def set_speeds(address, left, right):
    """Both wheel speeds of one robot (two C calls: they may go out in two packets)."""
    set_left_speed(address, left)
    set_right_speed(address, right)


def set_left_speed_for_all(speeds):
    """Left wheel speeds, one per registered robot in robot id order."""
    array, _ = _for_registered(c_int8, speeds, _speed, "speeds")
    _lib.setLeftSpeedForAll(array)


def set_right_speed_for_all(speeds):
    """Right wheel speeds, one per registered robot in robot id order."""
    array, _ = _for_registered(c_int8, speeds, _speed, "speeds")
    _lib.setRightSpeedForAll(array)


def set_red(address, level):
    """Red LED level 0..100 (higher levels give 100)."""
    _lib.setRed(_address(address), _byte(level, "level"))


def set_green(address, level):
    """Green LED level 0..100 (higher levels give 100)."""
    _lib.setGreen(_address(address), _byte(level, "level"))


def set_blue(address, level):
    """Blue LED level 0..100 (higher levels give 100)."""
    _lib.setBlue(_address(address), _byte(level, "level"))


def set_rgb(address, red, green, blue):
    """All three LED levels of one robot."""
    set_red(address, red)
    set_green(address, green)
    set_blue(address, blue)


def _levels_for_all(function, levels):
    array, count = _for_registered(c_uint8, levels, _byte, "levels")
    function(array)
    return list(array[:count])


def set_red_for_all(levels):
    """Red levels, one per registered robot; returns them clamped to 100 as sent."""
    return _levels_for_all(_lib.setRedForAll, levels)


def set_green_for_all(levels):
    """Green levels, one per registered robot; returns them clamped to 100 as sent."""
    return _levels_for_all(_lib.setGreenForAll, levels)


def set_blue_for_all(levels):
    """Blue levels, one per registered robot; returns them clamped to 100 as sent."""
    return _levels_for_all(_lib.setBlueForAll, levels)


def turn_on_front_irs(address):
    """Switch the front IR emitters on (first flag byte bit 0x02)."""
    _lib.turnOnFrontIRs(_address(address))


def turn_off_front_irs(address):
    """Switch the front IR emitters off."""
    _lib.turnOffFrontIRs(_address(address))


def turn_on_back_ir(address):
    """Switch the back IR emitter on (first flag byte bit 0x01)."""
    _lib.turnOnBackIR(_address(address))


def turn_off_back_ir(address):
    """Switch the back IR emitter off."""
    _lib.turnOffBackIR(_address(address))


def turn_on_all_irs(address):
    """Switch all IR emitters on."""
    _lib.turnOnAllIRs(_address(address))


def turn_off_all_irs(address):
    """Switch all IR emitters off."""
    _lib.turnOffAllIRs(_address(address))


def enable_tv_remote(address):
    """Let the robot receive TV-remote commands (bit 0x04)."""
    _lib.enableTVRemote(_address(address))


def disable_tv_remote(address):
    """Stop TV-remote reception."""
    _lib.disableTVRemote(_address(address))


def enable_sleep(address):
    """Put the robot to sleep. Clears every other bit of its first flag byte
    (IR emitters, TV remote, avoidance): switch them on again after waking it."""
    _lib.enableSleep(_address(address))


def disable_sleep(address):
    """Wake the robot; the bits that enable_sleep cleared stay cleared."""
    _lib.disableSleep(_address(address))


def enable_obstacle_avoidance(address):
    """Let the robot avoid obstacles on its own (bit 0x40)."""
    _lib.enableObstacleAvoidance(_address(address))


def disable_obstacle_avoidance(address):
    """Stop the robot's own obstacle avoidance."""
    _lib.disableObstacleAvoidance(_address(address))


def enable_cliff_avoidance(address):
    """Let the robot avoid cliffs on its own (bit 0x80)."""
    _lib.enableCliffAvoidance(_address(address))


def disable_cliff_avoidance(address):
    """Stop the robot's own cliff avoidance."""
    _lib.disableCliffAvoidance(_address(address))


def set_small_led(address, led, on):
    """Small green LED led (0..7) on or off; on is True/False or 1/0."""
    _integer("led", led, 0, SMALL_LEDS - 1)
    if on not in (True, False) or not isinstance(on, (bool, int)):
        raise ValueError(f"on must be True, False, 1 or 0, not {on!r}")
    _lib.setSmallLed(_address(address), led, 1 if on else 0)


def turn_off_small_leds(address):
    """All eight small green LEDs off."""
    _lib.turnOffSmallLeds(_address(address))


def turn_on_small_leds(address):
    """All eight small green LEDs on."""
    _lib.turnOnSmallLeds(_address(address))


def calibrate_sensors(address):
    """Request a sensor calibration (sent in the robot's next three packets)."""
    _lib.calibrateSensors(_address(address))


def calibrate_sensors_for_all():
    """Request a sensor calibration of every registered robot."""
    _lib.calibrateSensorsForAll()


def start_odometry_calibration(address):
    """Request an odometry calibration (sent in the robot's next three packets)."""
    _lib.startOdometryCalibration(_address(address))


def reset_flag_tx(address):
    """Clear both command flag bytes of the robot (its sleep switch stays)."""
    _lib.resetFlagTX(_address(address))


def _flags(flags, name="flags"):
    flags = list(flags)
    if len(flags) != 2:
        raise ValueError(f"{name} needs two bytes (first, second), not {len(flags)}")
    return _array(c_uint8, flags, _byte, name, 2)


def set_complete_packet(address, red, green, blue, flags, left, right, small_leds):
    """Every command field of one robot at once, unclamped.

    flags is the pair (first flag byte, second flag byte); small_leds has one bit per LED.
    """
    _lib.setCompletePacket(_address(address), _byte(red, "red"), _byte(green, "green"),
                           _byte(blue, "blue"), _flags(flags), _speed(left, "left"),
                           _speed(right, "right"), _byte(small_leds, "small_leds"))


def set_complete_packet_for_all(addresses, red, green, blue, flags, left, right, small_leds):
    """Every command field and the address of every registered robot, unclamped.

    Each argument has one entry per registered robot in robot id order; flags
    has one (first, second) pair per robot.
    """
    count = registered_count()
    pairs = list(flags)
    if len(pairs) != count:
        raise ValueError(f"flags needs one pair per registered robot ({count}), not {len(pairs)}")
    flat = []
    for index, pair in enumerate(pairs):
        flat.extend(_flags(pair, f"flags[{index}]"))
    flag_array = (c_uint8 * (2 * MAX_ROBOTS))(*flat)
    address_array, _ = _for_registered(c_int32, addresses,
                                       _address, "addresses")
    _lib.setCompletePacketForAll(address_array,
                                 _for_registered(c_uint8, red, _byte, "red")[0],
                                 _for_registered(c_uint8, green, _byte, "green")[0],
                                 _for_registered(c_uint8, blue, _byte, "blue")[0],
                                 flag_array,
                                 _for_registered(c_int8, left, _speed, "left")[0],
                                 _for_registered(c_int8, right, _speed, "right")[0],
                                 _for_registered(c_uint8, small_leds, _byte, "small_leds")[0])


# ---- Sensor queries (-1 for an unregistered address unless said otherwise) ----

def get_proximity(address, index):
    """Proximity reading index (0 front, then clockwise to 7 front-left)."""
    return _lib.getProximity(_address(address), _integer("index", index, 0, PROXIMITY_SENSORS - 1))


def get_proximity_ambient(address, index):
    """Ambient proximity reading index (0..7)."""
    return _lib.getProximityAmbient(_address(address), _integer("index", index, 0, PROXIMITY_SENSORS - 1))


def get_ground(address, index):
    """Ground reading index (0..3)."""
    return _lib.getGround(_address(address), _integer("index", index, 0, GROUND_SENSORS - 1))


def get_ground_ambient(address, index):
    """Ambient ground reading index (0..3)."""
    return _lib.getGroundAmbient(_address(address), _integer("index", index, 0, GROUND_SENSORS - 1))


def _row(function, address, width):
    buffer = _untouched_buffer(width)
    function(_address(address), buffer)
    if buffer[0] == _UNTOUCHED:
        return None  # the address is not registered: C left the array alone
    return list(buffer)


def get_all_proximity(address):
    """The 8 proximity readings, or None for an unregistered address."""
    return _row(_lib.getAllProximity, address, PROXIMITY_SENSORS)


def get_all_proximity_ambient(address):
    """The 8 ambient proximity readings, or None for an unregistered address."""
    return _row(_lib.getAllProximityAmbient, address, PROXIMITY_SENSORS)


def get_all_ground(address):
    """The 4 ground readings, or None for an unregistered address."""
    return _row(_lib.getAllGround, address, GROUND_SENSORS)


def get_all_ground_ambient(address):
    """The 4 ambient ground readings, or None for an unregistered address."""
    return _row(_lib.getAllGroundAmbient, address, GROUND_SENSORS)


def _from_all(function, width):
    buffer = _untouched_buffer(width * MAX_ROBOTS)
    function(buffer)
    # The count read after the copy may be newer than the copy: keep only the rows it wrote.
    count = next((i for i in range(MAX_ROBOTS) if buffer[width * i] == _UNTOUCHED), MAX_ROBOTS)
    return _rows(buffer, width, min(count, get_robot_count()))


def get_all_proximity_from_all():
    """One list of 8 proximity readings per registered robot, robot id order."""
    return _from_all(_lib.getAllProximityFromAll, PROXIMITY_SENSORS)


def get_all_proximity_ambient_from_all():
    """One list of 8 ambient proximity readings per registered robot."""
    return _from_all(_lib.getAllProximityAmbientFromAll, PROXIMITY_SENSORS)


def get_all_ground_from_all():
    """One list of 4 ground readings per registered robot."""
    return _from_all(_lib.getAllGroundFromAll, GROUND_SENSORS)


def get_all_ground_ambient_from_all():
    """One list of 4 ambient ground readings per registered robot."""
    return _from_all(_lib.getAllGroundAmbientFromAll, GROUND_SENSORS)


def get_battery_adc(address):
    """Raw battery reading (780 empty, 934 and above full); also updates get_battery_percent."""
    return _lib.getBatteryAdc(_address(address))


def get_battery_percent(address):
    """Battery percentage 0..100 computed by the last get_battery_adc call for the robot."""
    return _lib.getBatteryPercent(_address(address))


def get_acc_x(address):
    """Accelerometer x, raw signed reading (-1 is also a real reading)."""
    return _lib.getAccX(_address(address))


def get_acc_y(address):
    """Accelerometer y, raw signed reading."""
    return _lib.getAccY(_address(address))


def get_acc_z(address):
    """Accelerometer z, raw signed reading (gravity when the robot is flat)."""
    return _lib.getAccZ(_address(address))


def get_selector(address):
    """Selector position, 0..255."""
    return _lib.getSelector(_address(address))


def get_tv_remote_command(address):
    """Last TV-remote command, 0..255."""
    return _lib.getTVRemoteCommand(_address(address))


def get_odom_theta(address):
    """Odometry heading in whole degrees (the robot's tenths divided by 10)."""
    return _lib.getOdomTheta(_address(address))


def get_odom_xpos(address):
    """Odometry x position (millimetres on the simulated robots)."""
    return _lib.getOdomXpos(_address(address))


def get_odom_ypos(address):
    """Odometry y position."""
    return _lib.getOdomYpos(_address(address))


def get_odometry(address):
    """(x, y, theta) of one robot, or None for an unregistered address."""
    if get_id_from_address(address) < 0:
        return None
    return get_odom_xpos(address), get_odom_ypos(address), get_odom_theta(address)


def get_vertical_angle(address):
    """Vertical angle 0..359 in whole degrees from accelerometer x and y."""
    return _lib.getVerticalAngle(_address(address))


def compute_vertical_angle(first, second):
    """atan2(first, second) in whole degrees, 0..359."""
    return _lib.computeVerticalAngle(_integer("first", first, -2**31, 2**31 - 1),
                                     _integer("second", second, -2**31, 2**31 - 1))


def robot_is_charging(address):
    """True if the robot is charging (False for an unregistered address)."""
    return _lib.robotIsCharging(_address(address)) == 1


def button_is_pressed(address):
    """True if the robot's button is pressed (False for an unregistered address)."""
    return _lib.buttonIsPressed(_address(address)) == 1


def robot_is_charged(address):
    """True if the robot's battery is charged (False for an unregistered address)."""
    return _lib.robotIsCharged(_address(address)) == 1


def get_flag_tx(address, index):
    """Command flag byte index (0 first, 1 second), 0..255."""
    return _lib.getFlagTX(_address(address), _integer("index", index, 0, 1))


def get_flag_rx(address):
    """Status byte reported by the robot, 0..255."""
    return _lib.getFlagRX(_address(address))


def get_left_mot_steps(address):
    """Left motor step count."""
    return _lib.getLeftMotSteps(_address(address))


def get_right_mot_steps(address):
    """Right motor step count."""
    return _lib.getRightMotSteps(_address(address))


def get_rf_quality(address):
    """Percentage of replies received in the last 5 s (100.0 before the first period ends);
    -1.0 for an unregistered address."""
    return _lib.getRFQuality(_address(address))


# ---- Addressed message delivery ----

def reset_message_is_sent_flag(address):
    """Clear the robot's delivery state."""
    _lib.resetMessageIsSentFlag(_address(address))


def message_is_sent(address):
    """1 once the robot answered a packet sent after the last reset, 0 before, -1 if unregistered."""
    return _lib.messageIsSent(_address(address))


def send_message_to_robot(address, red, green, blue, flags, left, right, small_leds, timeout_us):
    """Make the robot the only registered one, set all its commands and wait for
    its acknowledgement. True when acknowledged, False after timeout_us microseconds.

    The other robots are no longer registered afterwards: register them again.
    """
    acknowledged = _lib.sendMessageToRobot(
        _address(address), _byte(red, "red"), _byte(green, "green"), _byte(blue, "blue"),
        _flags(flags), _speed(left, "left"), _speed(right, "right"),
        _byte(small_leds, "small_leds"), _timeout(timeout_us))
    return acknowledged == 0


def wait_for_update(address, timeout_us):
    """Reset the delivery state and wait until the robot answers a packet sent
    afterwards: True when it did, False after timeout_us microseconds."""
    return _lib.waitForUpdate(_address(address), _timeout(timeout_us)) == 0


# ---- Four-robot interface (robot ids 0..3) ----

def open_robot_comm():
    """Open the dongle and start the link for four robots, ids 0..3; give them
    addresses with set_robot_address(robot_id, address)."""
    _lib.openRobotComm()


def close_robot_comm():
    """Stop the link started by open_robot_comm."""
    _lib.closeRobotComm()


def set_left_speed4(speeds):
    """Left wheel speeds of robot ids 0..3."""
    _lib.setLeftSpeed4(_array(c_int8, speeds, _speed, "speeds", 4))


def set_right_speed4(speeds):
    """Right wheel speeds of robot ids 0..3."""
    _lib.setRightSpeed4(_array(c_int8, speeds, _speed, "speeds", 4))


def _levels4(function, levels):
    array = _array(c_uint8, levels, _byte, "levels", 4)
    function(array)
    return list(array)


def set_red4(levels):
    """Red levels of robot ids 0..3; returns them clamped to 100 as sent."""
    return _levels4(_lib.setRed4, levels)


def set_green4(levels):
    """Green levels of robot ids 0..3; returns them clamped to 100 as sent."""
    return _levels4(_lib.setGreen4, levels)


def set_blue4(levels):
    """Blue levels of robot ids 0..3; returns them clamped to 100 as sent."""
    return _levels4(_lib.setBlue4, levels)


def _four(function, width):
    buffer = (c_int32 * (4 * width))()
    function(buffer)
    return _rows(buffer, width, 4)


def get_all_proximity4():
    """Four lists of 8 proximity readings, robot ids 0..3."""
    return _four(_lib.getAllProximity4, PROXIMITY_SENSORS)


def get_all_proximity_ambient4():
    """Four lists of 8 ambient proximity readings, robot ids 0..3."""
    return _four(_lib.getAllProximityAmbient4, PROXIMITY_SENSORS)


def get_all_ground4():
    """Four lists of 4 ground readings, robot ids 0..3."""
    return _four(_lib.getAllGround4, GROUND_SENSORS)


def get_all_ground_ambient4():
    """Four lists of 4 ambient ground readings, robot ids 0..3."""
    return _four(_lib.getAllGroundAmbient4, GROUND_SENSORS)


def calibrate_sensors4():
    """Request a sensor calibration of robot ids 0..3."""
    _lib.calibrateSensors4()


def reset_tx_flag(address):
    """Clear the robot's delivery state (the same as reset_message_is_sent_flag)."""
    _lib.resetTxFlag(_address(address))


# ---- Stopping the robots ----

def stop_robots(addresses, timeout=None):
    """Set both wheel speeds of the robots to 0 and wait until each has answered
    a packet that carried the stop, or until timeout seconds have passed (by
    default three rotations through the registered robots, at least 0.1 s).
    Returns the addresses that did not answer in time."""
    addresses = list(addresses)
    for address in addresses:
        set_left_speed(address, 0)
        set_right_speed(address, 0)
        reset_message_is_sent_flag(address)
    if timeout is None:
        rotation = math.ceil(max(registered_count(), 1) / 4) * 0.004
        timeout = max(0.1, 3 * rotation)
    deadline = time.monotonic() + timeout
    waiting = [a for a in addresses if message_is_sent(a) == 0]
    while waiting and time.monotonic() < deadline:
        time.sleep(0.001)
        waiting = [a for a in waiting if message_is_sent(a) == 0]
    return waiting


# ---- Packet trace ----

def start_packet_trace(path):
    """Write every USB transfer with the dongle to the capture file at path
    (pcap in Linux usbmon framing, for Wireshark or tshark), replacing the file.
    Returns True when the trace runs, False when the file cannot be written
    (the library says why on standard error; the link runs on untraced)."""
    return _lib.startPacketTrace(os.fsencode(path)) == 0


def stop_packet_trace():
    """End the packet trace and close its file."""
    _lib.stopPacketTrace()


__all__ = sorted(
    [name for name, value in globals().items()
     if not name.startswith("_") and callable(value) and getattr(value, "__module__", None) == __name__]
    + ["MAX_ROBOTS", "PROXIMITY_SENSORS", "GROUND_SENSORS", "SMALL_LEDS", "MAX_ADDRESS"])
