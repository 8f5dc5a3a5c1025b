// Generated from include/PVX.h by scripts/gen_api.py: do not edit.
// The 93 exports as P/Invoke declarations: C calling convention, bool as one byte,
// arrays of the sizes documented in the header (see docs/api.md).
using System;
using System.Runtime.InteropServices;

namespace Pvx
{
    public static partial class Native
    {
        /// <summary>Creates the machine object and keeps the host context and the offline flag. Call first. Calling it again keeps the machine object and overwrites both copies.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_STARTUP(IntPtr hostContext, [MarshalAs(UnmanagedType.U1)] bool offline);

        /// <summary>Stops and destroys the illumination object, the motion object (abort, outputs off, controller told, threads ended), the rocker thread and the machine object. The touch-probe object, the callback and the host copies survive. A second call does nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_SHUTDOWM();

        /// <summary>Reports the interface version, 1.9. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_GET_INTERFACE_VERSION(out int major, out int minor);

        /// <summary>Reports the machine information value, 3.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_GET_MACHINE_INFO(out int info);

        /// <summary>Registers the host's event callback. A null callback keeps the one registered; the registration survives PVX_SHUTDOWM. Events are delivered only while the machine object exists.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_SET_EVENT_CALLBACK(EventCallback callback);

        /// <summary>Creates the motion object if missing and reports motion as supported.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_IS_SUPPORTED(out int supported);

        /// <summary>Checks an axis code.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_IS_SUPPORTED_EX(int axis, out int supported);

        /// <summary>Starts the motion controller: reads both configuration files, opens the controller port, sends the start-up frames, connects the network light boards, starts the worker threads, homes the machine when asked (after event 501) and starts the joystick rocker. Start-up errors arrive as event 500 on this thread. Offline: returns 0, touches nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_STARTUP([MarshalAs(UnmanagedType.U1)] bool homeAtStart);

        /// <summary>Writes two motion log lines; starts nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_STARTUP_EX(int unused, [MarshalAs(UnmanagedType.U1)] bool unused2);

        /// <summary>Stops the motion object (abort, outputs off, controller told, light boards disconnected, threads ended; event 56 once) and destroys it.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SHUTDOWN();

        /// <summary>Stops every axis and ends every waiting move, homing and glue run. A move waited for elsewhere returns; a move without waiting ends with event 56.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_ABORT_MOTION();

        /// <summary>Switches the controller's position collection on or off (command 1/30).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_COLLECTPOS([MarshalAs(UnmanagedType.U1)] bool on, int value, ushort word);

        /// <summary>Runs the light-plate sequence of the scan function.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_DCC_FORLIGHT_PLATE();

        /// <summary>Sets the start point of the next scan run.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_DCC_PPStartPoint(double[] point);

        /// <summary>Loads the positions of a scan run into the controller (command 1/7, sub-function 1).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_DCC_SCAN_SET_DATA(int axisMask, int mode, int count, double[] values);

        /// <summary>Starts the loaded scan run.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_DCC_SCAN_START();

        /// <summary>Stops a scan run.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_DCC_SCAN_STOP();

        /// <summary>Switches the origin-search test of the scan function on or off.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_FINDORIGINTEST([MarshalAs(UnmanagedType.U1)] bool on);

        /// <summary>Reads an axis's acceleration, mm/s^2 whatever SPEEDTYPE says.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_ACCELERATION_EX(int axis, out double acceleration);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_ACCELERATION_R(IntPtr unused);

        /// <summary>Does nothing (writes no output).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_ACCELERATION_XYZ(IntPtr unusedX, IntPtr unusedY, IntPtr unusedZ);

        /// <summary>Reads the two axis status bytes of the last status reply that GET_DIO parsed.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_AXISSTATUS([In, Out] int[] status);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_DEADBAND(IntPtr unused1, IntPtr unused2, IntPtr unused3, IntPtr unused4);

        /// <summary>Reads a digital input word from the last status reply (or, without one, from the selected network light board).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_DIO(int selector, out int value);

        /// <summary>Reads the raw encoder counts of X, Y and Z.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_ENCODER_XYZ([In, Out] int[] counts);

        /// <summary>Reads the measured (scale) and commanded (profile) positions of the four axes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_ENCPRF_MULTI(int unused, [In, Out] double[] encoder, [In, Out] double[] profile, int unused2);

        /// <summary>Asks the controller for its firmware version text (status polling pauses meanwhile).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_FIREWAREVERION([In, Out] byte[] text);

        /// <summary>Reads the Z focusing jog speed.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_FOCUSSPEED_XYZ(out double speed);

        /// <summary>Reads the four positions latched at the last probe touch.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_POSITIONPROBE(int unused, out double x, out double y, out double z, out double a);

        /// <summary>Reads one axis's position as last read by PVX_MOTION_GET_POSITION_XYZ.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_POSITION_EX(int axis, out double position, IntPtr unused);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_POSITION_R(int unused, IntPtr unused2, IntPtr unused3);

        /// <summary>Reads the X, Y, Z positions from the latest status reply (scales where fitted).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_POSITION_XYZ(int unused, out double x, out double y, out double z, out double moveTime);

        /// <summary>Reads the end distance and settling time of the last finished move, once.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_PTPDISTANCE(out double distance, out int settleTime);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_REFRESH_DEADBAND(IntPtr unused);

        /// <summary>Reads the scale resolutions of X, Y and Z.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_SCALE_RESOLUTION(out double x, out double y, out double z);

        /// <summary>Reads one axis's scale resolution.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_SCALE_RESOLUTION_EX(int axis, out double resolution);

        /// <summary>Reads an axis's positioning speed.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_SPEED_EX(int axis, out double speed);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GET_SPEED_R(IntPtr unused);

        /// <summary>Reads an axis's positioning speed, each axis its own value.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_LX9MOTION_GET_SPEED_XYZ(int axis, out double speed);

        /// <summary>Loads a glue-dispensing path into the controller (one frame per segment).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GLUE_DISPENSER(int[] segmentTypes, int[] arcDirections, double[] points, int count);

        /// <summary>Starts the loaded glue path from a start point; event 1002 reports its end.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GLUE_DISPENSERSTART(double x, double y, double z);

        /// <summary>Loads the trigger points, light levels and delays of a dispensing run.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_GLUE_PPSPNTS(int[] pointTypes, double[] points, IntPtr unused, int[] delays, double[] lightLevels, int count);

        /// <summary>Sends one host-built controller frame unchanged.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_IOPROGRAM_DATA(byte[] frame, int length);

        /// <summary>Stores the I/O step flag.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_IO_STEP([MarshalAs(UnmanagedType.U1)] bool on);

        /// <summary>Reports whether the machine has been homed.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_IS_HOMED([MarshalAs(UnmanagedType.U1)] out bool homed);

        /// <summary>Jogs one axis until PVX_MOTION_STOP_JOG (stopped before the working limit once homed). Before homing the controller's working limits are off ("Limit No Enable") and the joystick's stick jogs, sent again at every rocker turn, are not held within them: a held stick can carry an axis past its working limit.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_JOG(int axis, double speed);

        /// <summary>Starts the probing jog toward the measure point set with PVX_TP_SETUPMEASUREPOINT.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_JOG_PROBE(int axisIndex, double speed);

        /// <summary>Sends the sorting bin of one part during a PLC job.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SENDBINRESULT(int[] bin);

        /// <summary>Sets an axis's acceleration.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_ACCELERATION_EX(int axis, double acceleration);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_ACCELERATION_R(double unused);

        /// <summary>Does nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_ACCELERATION_XYZ(double unusedX, double unusedY, double unusedZ);

        /// <summary>Makes the next PVX_MOTION_SET_POSITION_XYZ an arc through the given point. Moves nothing itself.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_CIRCLEINTERPOLATE(double x, double y, double z);

        /// <summary>Sets digital outputs: the network light board's output word and, for selector 258, the controller's 16 outputs.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_DIO(int selector, int value);

        /// <summary>Sets the Z focusing jog speed.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_FOCUSSPEED_XYZ(double speed);

        /// <summary>Does nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_PLAN_SCAN(IntPtr unused1, IntPtr unused2, IntPtr unused3, IntPtr unused4);

        /// <summary>Moves one axis; the others are commanded to their last read positions. Targets are clamped 5 counts inside the working limits.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_POSITION_EX(int axis, double position, int waitMode, double unused);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_POSITION_R(int unused, double unused2, int unused3, [MarshalAs(UnmanagedType.U1)] bool unused4);

        /// <summary>Moves X, Y and Z to a target (or along the arc set by SET_CIRCLEINTERPOLATE). Targets are clamped 5 counts inside the working limits.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_POSITION_XYZ(int unused, double x, double y, double z, int waitMode, double unused2);

        /// <summary>Moves X, Y, Z and the fourth axis to a target; otherwise as SET_POSITION_XYZ.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_POSITION_XYZA(int unused, double x, double y, double z, double a, int waitMode, double unused2);

        /// <summary>Writes two motion log lines; moves nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_POSITION_XYZ_CACHE(int unused1, int unused2, int unused3, IntPtr unused4);

        /// <summary>Sets the scale resolutions of X, Y and Z, used by every later count conversion.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_SCALE_RESOLUTION(double x, double y, double z);

        /// <summary>Sets one axis's scale resolution.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_SCALE_RESOLUTION_EX(int axis, double resolution);

        /// <summary>Sets an axis's positioning speed (capped at 65000 controller units).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_SPEED_EX(int axis, double speed);

        /// <summary>Not implemented. Needs no object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_SPEED_R(double unused);

        /// <summary>Sets the positioning speed of the X, Y, Z moves (stored as axis X's speed, capped at 1000 mm/s); a value from -1 to 0 instead sets the Z focusing jog speed to that fraction of AUTO_FOCUS.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_SPEED_XYZ(double speed);

        /// <summary>Loads the trigger-light table (command 2/3, three entries per frame).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_SET_TRIGGERLIGHT(int count, int setting1, int setting2, int setting3, double[] levels);

        /// <summary>Starts a PLC job (command 7/19) and the job's jog on the USE_AXISNUM axis. Refused with event 500 when the Y position is below zero. Leaves status polling paused.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_STARTPLCJOB(int[] four, int[] five, int byteValue, int word1, int word2, int value);

        /// <summary>Stops the jog of every axis.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_STOP_JOG();

        /// <summary>Reads the trigger counts from the last trigger-count reply (sends no request).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_TRIGGLECOUNT([In, Out] int[] counts, out int area);

        /// <summary>Clears the controller's home flags, and with zeroPositions its positions too.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_MOTION_ZERO_POS([MarshalAs(UnmanagedType.U1)] bool zeroPositions);

        /// <summary>Creates the illumination object if missing and reports lamps as supported.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_IS_SUPPORTED(out int supported);

        /// <summary>Opens the lamp boards (MCU serial boards, USB HID controller); call after PVX_MOTION_STARTUP. A board that cannot be opened raises event 500. Offline: returns 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_STARTUP();

        /// <summary>Switches every lamp off and destroys the illumination object.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_SHUTDOWN();

        /// <summary>Reports the number of lamps, 3.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_GET_LAMP_COUNT(out int count);

        /// <summary>Reports the lamp layout: four lamps, the ring lamp with 6 rings of 8 sectors.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_GET_LAMP_INFO(out int protocol, out int entryCount, [In, Out] LampEntry[] entries, [In, Out] int[] ringCounts, [In, Out] int[] sectorCounts, IntPtr unused1, IntPtr unused2, IntPtr unused3);

        /// <summary>Does nothing (writes no output).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_GET_LAMP_STATE(int unused1, IntPtr unused2, IntPtr unused3, IntPtr unused4, IntPtr unused5);

        /// <summary>Does nothing (writes no output).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_GET_LAMP_STATE_ALL(int unused1, int unused2, IntPtr unused3, IntPtr unused4, IntPtr unused5);

        /// <summary>Does nothing; no lamp changes (use PVX_ILLUMINATION_SET_LAMP_STATE_ALL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_SET_LAMP_STATE(int unused1, IntPtr unused2, IntPtr unused3, int unused4, double unused5, [MarshalAs(UnmanagedType.U1)] bool unused6);

        /// <summary>Sets the listed lamps from the state and intensity arrays and sends the lamp frames to the configured boards.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_SET_LAMP_STATE_ALL(int unused, int count, LampEntry[] entries, int[] states, double[] intensities, [MarshalAs(UnmanagedType.U1)] bool flag);

        /// <summary>Selects the lamp board the lamp frames and the network digital I/O address.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_SET_SELECTEDINDEX(int index);

        /// <summary>Switches the test light of the controller's lamp board on or off.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_ILLUMINATION_TESTLIGHT([MarshalAs(UnmanagedType.U1)] bool on);

        /// <summary>Creates the touch-probe object if missing; it lives until the library is unloaded.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_STARTUP();

        /// <summary>Does nothing; the touch-probe object stays.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_SHUTDOWN();

        /// <summary>Runs a probe measurement: approach move to the start point (waited), then the probing jog toward the target at the touch speed; returns without waiting for the touch, which event 1001 reports.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_DOMEASURE([MarshalAs(UnmanagedType.U1)] bool unused);

        /// <summary>Does nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_ENABLE([MarshalAs(UnmanagedType.U1)] bool unused);

        /// <summary>Does nothing (writes no output).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_GETACTIVEPROBE(IntPtr unused);

        /// <summary>Reads the last probe touch: latched X, Y, Z and the hit position X, Y, Z. Without motion object nothing is written.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_GETMEASUREDATA(out double latchX, out double latchY, out double latchZ, out double hitX, out double hitY, out double hitZ);

        /// <summary>Not implemented.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_GETTIPOFFSET(IntPtr unusedX, IntPtr unusedY, IntPtr unusedZ);

        /// <summary>Not implemented.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_ISMEASURING(IntPtr unused);

        /// <summary>Does nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_SETACTIVEPROBE(int unused);

        /// <summary>Sends a manual touch distance to the controller (command 1/23).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_SETMANUALTOUCHDATA(double distance);

        /// <summary>Not implemented.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_SETTIPOFFSET(double unusedX, double unusedY, double unusedZ);

        /// <summary>Stores the measure point for PVX_TP_DOMEASURE.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int PVX_TP_SETUPMEASUREPOINT(double startX, double startY, double startZ, double targetX, double targetY, double targetZ, double approachSpeed, double touchSpeed, double retractDistance);
    }
}
