"""Generated from include/PVX.h by scripts/gen_api.py: do not edit.

The 93 exports as ctypes declarations: C calling convention, PVX_BOOL as one byte,
arrays passed as pointers of the sizes documented in the header (see docs/api.md)."""
from ctypes import (CFUNCTYPE, POINTER, Structure, c_bool, c_char, c_double, c_int32,
                    c_uint8, c_uint16, c_void_p)


class LampEntry(Structure):
    """One lamp record: lamp id 0..3 and mode (ring lamp: 0 whole, 1 rings, 2 sectors,
    4 both)."""
    _fields_ = [("lampId", c_int32), ("mode", c_int32)]


# type, subType, code, text (GBK, 256 bytes), reply (read back for code 501).
EVENT_CALLBACK = CFUNCTYPE(c_int32, c_int32, c_int32, c_int32, POINTER(c_char),
                           POINTER(c_int32))

# name: (section, (parameter names), (argument types), summary)
EXPORTS = {
    "PVX_STARTUP": (
        "General",
        ("hostContext", "offline"),
        (c_void_p, c_bool),
        "Creates the machine object and keeps the host context and the offline flag. Call first. Calling it again keeps the machine object and overwrites both copies."),
    "PVX_SHUTDOWM": (
        "General",
        (),
        (),
        "Stops and destroys the illumination object, the motion object (abort, outputs off, controller told, threads ended), the rocker thread and the machine object. The touch-probe object, the callback and the host copies survive. A second call does nothing."),
    "PVX_GET_INTERFACE_VERSION": (
        "General",
        ("major", "minor"),
        (POINTER(c_int32), POINTER(c_int32)),
        "Reports the interface version, 1.9. Needs no object."),
    "PVX_GET_MACHINE_INFO": (
        "General",
        ("info",),
        (POINTER(c_int32),),
        "Reports the machine information value, 3."),
    "PVX_SET_EVENT_CALLBACK": (
        "General",
        ("callback",),
        (EVENT_CALLBACK,),
        "Registers the host's event callback. A null callback keeps the one registered; the registration survives PVX_SHUTDOWM. Events are delivered only while the machine object exists."),
    "PVX_MOTION_IS_SUPPORTED": (
        "Motion",
        ("supported",),
        (POINTER(c_int32),),
        "Creates the motion object if missing and reports motion as supported."),
    "PVX_MOTION_IS_SUPPORTED_EX": (
        "Motion",
        ("axis", "supported"),
        (c_int32, POINTER(c_int32)),
        "Checks an axis code."),
    "PVX_MOTION_STARTUP": (
        "Motion",
        ("homeAtStart",),
        (c_bool,),
        "Starts the motion controller: reads both configuration files, opens the controller port, sends the start-up frames, connects the network light boards, starts the worker threads, homes the machine when asked (after event 501) and starts the joystick rocker. Start-up errors arrive as event 500 on this thread. Offline: returns 0, touches nothing."),
    "PVX_MOTION_STARTUP_EX": (
        "Motion",
        ("unused", "unused2"),
        (c_int32, c_bool),
        "Writes two motion log lines; starts nothing."),
    "PVX_MOTION_SHUTDOWN": (
        "Motion",
        (),
        (),
        "Stops the motion object (abort, outputs off, controller told, light boards disconnected, threads ended; event 56 once) and destroys it."),
    "PVX_MOTION_ABORT_MOTION": (
        "Motion",
        (),
        (),
        "Stops every axis and ends every waiting move, homing and glue run. A move waited for elsewhere returns; a move without waiting ends with event 56."),
    "PVX_MOTION_COLLECTPOS": (
        "Motion",
        ("on", "value", "word"),
        (c_bool, c_int32, c_uint16),
        "Switches the controller's position collection on or off (command 1/30)."),
    "PVX_MOTION_DCC_FORLIGHT_PLATE": (
        "Motion",
        (),
        (),
        "Runs the light-plate sequence of the scan function."),
    "PVX_MOTION_DCC_PPStartPoint": (
        "Motion",
        ("point",),
        (POINTER(c_double),),
        "Sets the start point of the next scan run."),
    "PVX_MOTION_DCC_SCAN_SET_DATA": (
        "Motion",
        ("axisMask", "mode", "count", "values"),
        (c_int32, c_int32, c_int32, POINTER(c_double)),
        "Loads the positions of a scan run into the controller (command 1/7, sub-function 1)."),
    "PVX_MOTION_DCC_SCAN_START": (
        "Motion",
        (),
        (),
        "Starts the loaded scan run."),
    "PVX_MOTION_DCC_SCAN_STOP": (
        "Motion",
        (),
        (),
        "Stops a scan run."),
    "PVX_MOTION_FINDORIGINTEST": (
        "Motion",
        ("on",),
        (c_bool,),
        "Switches the origin-search test of the scan function on or off."),
    "PVX_MOTION_GET_ACCELERATION_EX": (
        "Motion",
        ("axis", "acceleration"),
        (c_int32, POINTER(c_double)),
        "Reads an axis's acceleration, mm/s^2 whatever SPEEDTYPE says."),
    "PVX_MOTION_GET_ACCELERATION_R": (
        "Motion",
        ("unused",),
        (c_void_p,),
        "Not implemented. Needs no object."),
    "PVX_MOTION_GET_ACCELERATION_XYZ": (
        "Motion",
        ("unusedX", "unusedY", "unusedZ"),
        (c_void_p, c_void_p, c_void_p),
        "Does nothing (writes no output)."),
    "PVX_MOTION_GET_AXISSTATUS": (
        "Motion",
        ("status",),
        (POINTER(c_int32),),
        "Reads the two axis status bytes of the last status reply that GET_DIO parsed."),
    "PVX_MOTION_GET_DEADBAND": (
        "Motion",
        ("unused1", "unused2", "unused3", "unused4"),
        (c_void_p, c_void_p, c_void_p, c_void_p),
        "Not implemented. Needs no object."),
    "PVX_MOTION_GET_DIO": (
        "Motion",
        ("selector", "value"),
        (c_int32, POINTER(c_int32)),
        "Reads a digital input word from the last status reply (or, without one, from the selected network light board)."),
    "PVX_MOTION_GET_ENCODER_XYZ": (
        "Motion",
        ("counts",),
        (POINTER(c_int32),),
        "Reads the raw encoder counts of X, Y and Z."),
    "PVX_MOTION_GET_ENCPRF_MULTI": (
        "Motion",
        ("unused", "encoder", "profile", "unused2"),
        (c_int32, POINTER(c_double), POINTER(c_double), c_int32),
        "Reads the measured (scale) and commanded (profile) positions of the four axes."),
    "PVX_MOTION_GET_FIREWAREVERION": (
        "Motion",
        ("text",),
        (POINTER(c_char),),
        "Asks the controller for its firmware version text (status polling pauses meanwhile)."),
    "PVX_MOTION_GET_FOCUSSPEED_XYZ": (
        "Motion",
        ("speed",),
        (POINTER(c_double),),
        "Reads the Z focusing jog speed."),
    "PVX_MOTION_GET_POSITIONPROBE": (
        "Motion",
        ("unused", "x", "y", "z", "a"),
        (c_int32, POINTER(c_double), POINTER(c_double), POINTER(c_double), POINTER(c_double)),
        "Reads the four positions latched at the last probe touch."),
    "PVX_MOTION_GET_POSITION_EX": (
        "Motion",
        ("axis", "position", "unused"),
        (c_int32, POINTER(c_double), c_void_p),
        "Reads one axis's position as last read by PVX_MOTION_GET_POSITION_XYZ."),
    "PVX_MOTION_GET_POSITION_R": (
        "Motion",
        ("unused", "unused2", "unused3"),
        (c_int32, c_void_p, c_void_p),
        "Not implemented. Needs no object."),
    "PVX_MOTION_GET_POSITION_XYZ": (
        "Motion",
        ("unused", "x", "y", "z", "moveTime"),
        (c_int32, POINTER(c_double), POINTER(c_double), POINTER(c_double), POINTER(c_double)),
        "Reads the X, Y, Z positions from the latest status reply (scales where fitted)."),
    "PVX_MOTION_GET_PTPDISTANCE": (
        "Motion",
        ("distance", "settleTime"),
        (POINTER(c_double), POINTER(c_int32)),
        "Reads the end distance and settling time of the last finished move, once."),
    "PVX_MOTION_GET_REFRESH_DEADBAND": (
        "Motion",
        ("unused",),
        (c_void_p,),
        "Not implemented. Needs no object."),
    "PVX_MOTION_GET_SCALE_RESOLUTION": (
        "Motion",
        ("x", "y", "z"),
        (POINTER(c_double), POINTER(c_double), POINTER(c_double)),
        "Reads the scale resolutions of X, Y and Z."),
    "PVX_MOTION_GET_SCALE_RESOLUTION_EX": (
        "Motion",
        ("axis", "resolution"),
        (c_int32, POINTER(c_double)),
        "Reads one axis's scale resolution."),
    "PVX_MOTION_GET_SPEED_EX": (
        "Motion",
        ("axis", "speed"),
        (c_int32, POINTER(c_double)),
        "Reads an axis's positioning speed."),
    "PVX_MOTION_GET_SPEED_R": (
        "Motion",
        ("unused",),
        (c_void_p,),
        "Not implemented. Needs no object."),
    "PVX_LX9MOTION_GET_SPEED_XYZ": (
        "Motion",
        ("axis", "speed"),
        (c_int32, POINTER(c_double)),
        "Reads an axis's positioning speed, each axis its own value."),
    "PVX_MOTION_GLUE_DISPENSER": (
        "Motion",
        ("segmentTypes", "arcDirections", "points", "count"),
        (POINTER(c_int32), POINTER(c_int32), POINTER(c_double), c_int32),
        "Loads a glue-dispensing path into the controller (one frame per segment)."),
    "PVX_MOTION_GLUE_DISPENSERSTART": (
        "Motion",
        ("x", "y", "z"),
        (c_double, c_double, c_double),
        "Starts the loaded glue path from a start point; event 1002 reports its end."),
    "PVX_MOTION_GLUE_PPSPNTS": (
        "Motion",
        ("pointTypes", "points", "unused", "delays", "lightLevels", "count"),
        (POINTER(c_int32), POINTER(c_double), c_void_p, POINTER(c_int32), POINTER(c_double), c_int32),
        "Loads the trigger points, light levels and delays of a dispensing run."),
    "PVX_MOTION_IOPROGRAM_DATA": (
        "Motion",
        ("frame", "length"),
        (POINTER(c_uint8), c_int32),
        "Sends one host-built controller frame unchanged."),
    "PVX_MOTION_IO_STEP": (
        "Motion",
        ("on",),
        (c_bool,),
        "Stores the I/O step flag."),
    "PVX_MOTION_IS_HOMED": (
        "Motion",
        ("homed",),
        (POINTER(c_bool),),
        "Reports whether the machine has been homed."),
    "PVX_MOTION_JOG": (
        "Motion",
        ("axis", "speed"),
        (c_int32, c_double),
        "Jogs one axis until PVX_MOTION_STOP_JOG (stopped before the working limit once homed). Before homing the controller's working limits are off (\"Limit No Enable\") and the joystick's stick jogs, sent again at every rocker turn, are not held within them: a held stick can carry an axis past its working limit."),
    "PVX_MOTION_JOG_PROBE": (
        "Motion",
        ("axisIndex", "speed"),
        (c_int32, c_double),
        "Starts the probing jog toward the measure point set with PVX_TP_SETUPMEASUREPOINT."),
    "PVX_MOTION_SENDBINRESULT": (
        "Motion",
        ("bin",),
        (POINTER(c_int32),),
        "Sends the sorting bin of one part during a PLC job."),
    "PVX_MOTION_SET_ACCELERATION_EX": (
        "Motion",
        ("axis", "acceleration"),
        (c_int32, c_double),
        "Sets an axis's acceleration."),
    "PVX_MOTION_SET_ACCELERATION_R": (
        "Motion",
        ("unused",),
        (c_double,),
        "Not implemented. Needs no object."),
    "PVX_MOTION_SET_ACCELERATION_XYZ": (
        "Motion",
        ("unusedX", "unusedY", "unusedZ"),
        (c_double, c_double, c_double),
        "Does nothing."),
    "PVX_MOTION_SET_CIRCLEINTERPOLATE": (
        "Motion",
        ("x", "y", "z"),
        (c_double, c_double, c_double),
        "Makes the next PVX_MOTION_SET_POSITION_XYZ an arc through the given point. Moves nothing itself."),
    "PVX_MOTION_SET_DIO": (
        "Motion",
        ("selector", "value"),
        (c_int32, c_int32),
        "Sets digital outputs: the network light board's output word and, for selector 258, the controller's 16 outputs."),
    "PVX_MOTION_SET_FOCUSSPEED_XYZ": (
        "Motion",
        ("speed",),
        (c_double,),
        "Sets the Z focusing jog speed."),
    "PVX_MOTION_SET_PLAN_SCAN": (
        "Motion",
        ("unused1", "unused2", "unused3", "unused4"),
        (c_void_p, c_void_p, c_void_p, c_void_p),
        "Does nothing."),
    "PVX_MOTION_SET_POSITION_EX": (
        "Motion",
        ("axis", "position", "waitMode", "unused"),
        (c_int32, c_double, c_int32, c_double),
        "Moves one axis; the others are commanded to their last read positions. Targets are clamped 5 counts inside the working limits."),
    "PVX_MOTION_SET_POSITION_R": (
        "Motion",
        ("unused", "unused2", "unused3", "unused4"),
        (c_int32, c_double, c_int32, c_bool),
        "Not implemented. Needs no object."),
    "PVX_MOTION_SET_POSITION_XYZ": (
        "Motion",
        ("unused", "x", "y", "z", "waitMode", "unused2"),
        (c_int32, c_double, c_double, c_double, c_int32, c_double),
        "Moves X, Y and Z to a target (or along the arc set by SET_CIRCLEINTERPOLATE). Targets are clamped 5 counts inside the working limits."),
    "PVX_MOTION_SET_POSITION_XYZA": (
        "Motion",
        ("unused", "x", "y", "z", "a", "waitMode", "unused2"),
        (c_int32, c_double, c_double, c_double, c_double, c_int32, c_double),
        "Moves X, Y, Z and the fourth axis to a target; otherwise as SET_POSITION_XYZ."),
    "PVX_MOTION_SET_POSITION_XYZ_CACHE": (
        "Motion",
        ("unused1", "unused2", "unused3", "unused4"),
        (c_int32, c_int32, c_int32, c_void_p),
        "Writes two motion log lines; moves nothing."),
    "PVX_MOTION_SET_SCALE_RESOLUTION": (
        "Motion",
        ("x", "y", "z"),
        (c_double, c_double, c_double),
        "Sets the scale resolutions of X, Y and Z, used by every later count conversion."),
    "PVX_MOTION_SET_SCALE_RESOLUTION_EX": (
        "Motion",
        ("axis", "resolution"),
        (c_int32, c_double),
        "Sets one axis's scale resolution."),
    "PVX_MOTION_SET_SPEED_EX": (
        "Motion",
        ("axis", "speed"),
        (c_int32, c_double),
        "Sets an axis's positioning speed (capped at 65000 controller units)."),
    "PVX_MOTION_SET_SPEED_R": (
        "Motion",
        ("unused",),
        (c_double,),
        "Not implemented. Needs no object."),
    "PVX_MOTION_SET_SPEED_XYZ": (
        "Motion",
        ("speed",),
        (c_double,),
        "Sets the positioning speed of the X, Y, Z moves (stored as axis X's speed, capped at 1000 mm/s); a value from -1 to 0 instead sets the Z focusing jog speed to that fraction of AUTO_FOCUS."),
    "PVX_MOTION_SET_TRIGGERLIGHT": (
        "Motion",
        ("count", "setting1", "setting2", "setting3", "levels"),
        (c_int32, c_int32, c_int32, c_int32, POINTER(c_double)),
        "Loads the trigger-light table (command 2/3, three entries per frame)."),
    "PVX_MOTION_STARTPLCJOB": (
        "Motion",
        ("four", "five", "byteValue", "word1", "word2", "value"),
        (POINTER(c_int32), POINTER(c_int32), c_int32, c_int32, c_int32, c_int32),
        "Starts a PLC job (command 7/19) and the job's jog on the USE_AXISNUM axis. Refused with event 500 when the Y position is below zero. Leaves status polling paused."),
    "PVX_MOTION_STOP_JOG": (
        "Motion",
        (),
        (),
        "Stops the jog of every axis."),
    "PVX_MOTION_TRIGGLECOUNT": (
        "Motion",
        ("counts", "area"),
        (POINTER(c_int32), POINTER(c_int32)),
        "Reads the trigger counts from the last trigger-count reply (sends no request)."),
    "PVX_MOTION_ZERO_POS": (
        "Motion",
        ("zeroPositions",),
        (c_bool,),
        "Clears the controller's home flags, and with zeroPositions its positions too."),
    "PVX_ILLUMINATION_IS_SUPPORTED": (
        "Illumination",
        ("supported",),
        (POINTER(c_int32),),
        "Creates the illumination object if missing and reports lamps as supported."),
    "PVX_ILLUMINATION_STARTUP": (
        "Illumination",
        (),
        (),
        "Opens the lamp boards (MCU serial boards, USB HID controller); call after PVX_MOTION_STARTUP. A board that cannot be opened raises event 500. Offline: returns 0."),
    "PVX_ILLUMINATION_SHUTDOWN": (
        "Illumination",
        (),
        (),
        "Switches every lamp off and destroys the illumination object."),
    "PVX_ILLUMINATION_GET_LAMP_COUNT": (
        "Illumination",
        ("count",),
        (POINTER(c_int32),),
        "Reports the number of lamps, 3."),
    "PVX_ILLUMINATION_GET_LAMP_INFO": (
        "Illumination",
        ("protocol", "entryCount", "entries", "ringCounts", "sectorCounts", "unused1", "unused2", "unused3"),
        (POINTER(c_int32), POINTER(c_int32), POINTER(LampEntry), POINTER(c_int32), POINTER(c_int32), c_void_p, c_void_p, c_void_p),
        "Reports the lamp layout: four lamps, the ring lamp with 6 rings of 8 sectors."),
    "PVX_ILLUMINATION_GET_LAMP_STATE": (
        "Illumination",
        ("unused1", "unused2", "unused3", "unused4", "unused5"),
        (c_int32, c_void_p, c_void_p, c_void_p, c_void_p),
        "Does nothing (writes no output)."),
    "PVX_ILLUMINATION_GET_LAMP_STATE_ALL": (
        "Illumination",
        ("unused1", "unused2", "unused3", "unused4", "unused5"),
        (c_int32, c_int32, c_void_p, c_void_p, c_void_p),
        "Does nothing (writes no output)."),
    "PVX_ILLUMINATION_SET_LAMP_STATE": (
        "Illumination",
        ("unused1", "unused2", "unused3", "unused4", "unused5", "unused6"),
        (c_int32, c_void_p, c_void_p, c_int32, c_double, c_bool),
        "Does nothing; no lamp changes (use PVX_ILLUMINATION_SET_LAMP_STATE_ALL)."),
    "PVX_ILLUMINATION_SET_LAMP_STATE_ALL": (
        "Illumination",
        ("unused", "count", "entries", "states", "intensities", "flag"),
        (c_int32, c_int32, POINTER(LampEntry), POINTER(c_int32), POINTER(c_double), c_bool),
        "Sets the listed lamps from the state and intensity arrays and sends the lamp frames to the configured boards."),
    "PVX_ILLUMINATION_SET_SELECTEDINDEX": (
        "Illumination",
        ("index",),
        (c_int32,),
        "Selects the lamp board the lamp frames and the network digital I/O address."),
    "PVX_ILLUMINATION_TESTLIGHT": (
        "Illumination",
        ("on",),
        (c_bool,),
        "Switches the test light of the controller's lamp board on or off."),
    "PVX_TP_STARTUP": (
        "Touch probe",
        (),
        (),
        "Creates the touch-probe object if missing; it lives until the library is unloaded."),
    "PVX_TP_SHUTDOWN": (
        "Touch probe",
        (),
        (),
        "Does nothing; the touch-probe object stays."),
    "PVX_TP_DOMEASURE": (
        "Touch probe",
        ("unused",),
        (c_bool,),
        "Runs a probe measurement: approach move to the start point (waited), then the probing jog toward the target at the touch speed; returns without waiting for the touch, which event 1001 reports."),
    "PVX_TP_ENABLE": (
        "Touch probe",
        ("unused",),
        (c_bool,),
        "Does nothing."),
    "PVX_TP_GETACTIVEPROBE": (
        "Touch probe",
        ("unused",),
        (c_void_p,),
        "Does nothing (writes no output)."),
    "PVX_TP_GETMEASUREDATA": (
        "Touch probe",
        ("latchX", "latchY", "latchZ", "hitX", "hitY", "hitZ"),
        (POINTER(c_double), POINTER(c_double), POINTER(c_double), POINTER(c_double), POINTER(c_double), POINTER(c_double)),
        "Reads the last probe touch: latched X, Y, Z and the hit position X, Y, Z. Without motion object nothing is written."),
    "PVX_TP_GETTIPOFFSET": (
        "Touch probe",
        ("unusedX", "unusedY", "unusedZ"),
        (c_void_p, c_void_p, c_void_p),
        "Not implemented."),
    "PVX_TP_ISMEASURING": (
        "Touch probe",
        ("unused",),
        (c_void_p,),
        "Not implemented."),
    "PVX_TP_SETACTIVEPROBE": (
        "Touch probe",
        ("unused",),
        (c_int32,),
        "Does nothing."),
    "PVX_TP_SETMANUALTOUCHDATA": (
        "Touch probe",
        ("distance",),
        (c_double,),
        "Sends a manual touch distance to the controller (command 1/23)."),
    "PVX_TP_SETTIPOFFSET": (
        "Touch probe",
        ("unusedX", "unusedY", "unusedZ"),
        (c_double, c_double, c_double),
        "Not implemented."),
    "PVX_TP_SETUPMEASUREPOINT": (
        "Touch probe",
        ("startX", "startY", "startZ", "targetX", "targetY", "targetZ", "approachSpeed", "touchSpeed", "retractDistance"),
        (c_double, c_double, c_double, c_double, c_double, c_double, c_double, c_double, c_double),
        "Stores the measure point for PVX_TP_DOMEASURE."),
}


def declare(lib):
    """Sets restype and argtypes of every export on a loaded ctypes.CDLL."""
    for name, (_, _, argtypes, _) in EXPORTS.items():
        fn = getattr(lib, name)
        fn.restype = c_int32
        fn.argtypes = list(argtypes)
    return lib
