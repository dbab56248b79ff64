"""The C functions of mirevo.h with their ctypes signatures."""

from ctypes import CFUNCTYPE, POINTER, c_char_p, c_double, c_int8, c_int32, c_uint8, c_uint32, c_void_p

from ._loader import load

_i32, _i8, _u8, _u32 = c_int32, c_int8, c_uint8, c_uint32
_pi32, _pi8, _pu8 = POINTER(c_int32), POINTER(c_int8), POINTER(c_uint8)

# MirevoLogHandler: void (*)(int32_t level, const char *line, void *context)
LOG_HANDLER = CFUNCTYPE(None, c_int32, c_char_p, c_void_p)

# name: (result type, argument types); None as result type means void.
SIGNATURES = {
    "getIdFromAddress": (_i32, [_i32]),
    "setRobotAddress": (None, [_i32, _i32]),
    "setRobotAddresses": (None, [_pi32, _i32]),
    "startCommunication": (None, [_pi32, _i32]),
    "stopCommunication": (None, []),
    "stopTransferData": (None, []),
    "resumeTransferData": (None, []),
    "setLeftSpeed": (None, [_i32, _i8]),
    "setRightSpeed": (None, [_i32, _i8]),
    "setLeftSpeedForAll": (None, [_pi8]),
    "setRightSpeedForAll": (None, [_pi8]),
    "setRed": (None, [_i32, _u8]),
    "setGreen": (None, [_i32, _u8]),
    "setBlue": (None, [_i32, _u8]),
    "setRedForAll": (None, [_pu8]),
    "setGreenForAll": (None, [_pu8]),
    "setBlueForAll": (None, [_pu8]),
    "turnOnFrontIRs": (None, [_i32]),
    "turnOffFrontIRs": (None, [_i32]),
    "turnOnBackIR": (None, [_i32]),
    "turnOffBackIR": (None, [_i32]),
    "turnOnAllIRs": (None, [_i32]),
    "turnOffAllIRs": (None, [_i32]),
    "enableTVRemote": (None, [_i32]),
    "disableTVRemote": (None, [_i32]),
    "enableSleep": (None, [_i32]),
    "disableSleep": (None, [_i32]),
    "enableObstacleAvoidance": (None, [_i32]),
    "disableObstacleAvoidance": (None, [_i32]),
    "enableCliffAvoidance": (None, [_i32]),
    "disableCliffAvoidance": (None, [_i32]),
    "setSmallLed": (None, [_i32, _i32, _i32]),
    "turnOffSmallLeds": (None, [_i32]),
    "turnOnSmallLeds": (None, [_i32]),
    "calibrateSensors": (None, [_i32]),
    "calibrateSensorsForAll": (None, []),
    "startOdometryCalibration": (None, [_i32]),
    "resetFlagTX": (None, [_i32]),
    "setCompletePacket": (None, [_i32, _u8, _u8, _u8, _pu8, _i8, _i8, _u8]),
    "setCompletePacketForAll": (None, [_pi32, _pu8, _pu8, _pu8, _pu8, _pi8, _pi8, _pu8]),
    "getProximity": (_i32, [_i32, _i32]),
    "getProximityAmbient": (_i32, [_i32, _i32]),
    "getGround": (_i32, [_i32, _i32]),
    "getGroundAmbient": (_i32, [_i32, _i32]),
    "getAllProximity": (None, [_i32, _pi32]),
    "getAllProximityAmbient": (None, [_i32, _pi32]),
    "getAllGround": (None, [_i32, _pi32]),
    "getAllGroundAmbient": (None, [_i32, _pi32]),
    "getAllProximityFromAll": (None, [_pi32]),
    "getAllProximityAmbientFromAll": (None, [_pi32]),
    "getAllGroundFromAll": (None, [_pi32]),
    "getAllGroundAmbientFromAll": (None, [_pi32]),
    "getBatteryAdc": (_i32, [_i32]),
    "getBatteryPercent": (_i32, [_i32]),
    "getAccX": (_i32, [_i32]),
    "getAccY": (_i32, [_i32]),
    "getAccZ": (_i32, [_i32]),
    "getSelector": (_i32, [_i32]),
    "getTVRemoteCommand": (_i32, [_i32]),
    "getOdomTheta": (_i32, [_i32]),
    "getOdomXpos": (_i32, [_i32]),
    "getOdomYpos": (_i32, [_i32]),
    "getVerticalAngle": (_i32, [_i32]),
    "computeVerticalAngle": (_i32, [_i32, _i32]),
    "robotIsCharging": (_i32, [_i32]),
    "buttonIsPressed": (_i32, [_i32]),
    "robotIsCharged": (_i32, [_i32]),
    "getFlagTX": (_i32, [_i32, _i32]),
    "getFlagRX": (_i32, [_i32]),
    "getLeftMotSteps": (_i32, [_i32]),
    "getRightMotSteps": (_i32, [_i32]),
    "getRFQuality": (c_double, [_i32]),
    "resetMessageIsSentFlag": (None, [_i32]),
    "messageIsSent": (_i8, [_i32]),
    "sendMessageToRobot": (_i32, [_i32, _u8, _u8, _u8, _pu8, _i8, _i8, _u8, _u32]),
    "waitForUpdate": (_i32, [_i32, _u32]),
    "openRobotComm": (None, []),
    "closeRobotComm": (None, []),
    "setLeftSpeed4": (None, [_pi8]),
    "setRightSpeed4": (None, [_pi8]),
    "setRed4": (None, [_pu8]),
    "setGreen4": (None, [_pu8]),
    "setBlue4": (None, [_pu8]),
    "getAllProximity4": (None, [_pi32]),
    "getAllProximityAmbient4": (None, [_pi32]),
    "getAllGround4": (None, [_pi32]),
    "getAllGroundAmbient4": (None, [_pi32]),
    "calibrateSensors4": (None, []),
    "resetTxFlag": (None, [_i32]),
    "dongleIsConnected": (_i32, []),
    "startPacketTrace": (_i32, [c_char_p]),
    "stopPacketTrace": (None, []),
    "getLinkError": (_i32, []),
    "getLinkErrorText": (c_char_p, [_i32]),
    "getLibraryVersion": (_i32, []),
    "getRobotCount": (_i32, []),
    "setLogHandler": (None, [LOG_HANDLER, c_void_p]),
}

library = load()
for _name, (_result, _arguments) in SIGNATURES.items():
    try:
        _function = getattr(library, _name)
    except AttributeError:
        raise ImportError(f"{library._name} has no function {_name}: it is not "
                          "libpc-side-mirevo-library, or an older one") from None
    _function.restype = _result
    _function.argtypes = _arguments
