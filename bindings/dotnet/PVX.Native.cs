// The types, constants and enums of PVX.h for the P/Invoke declarations in PVX.Native.g.cs.
using System;
using System.Runtime.InteropServices;

namespace Pvx
{
    /// <summary>Axis codes (the axis index 1..4 is AxisIndex).</summary>
    public enum Axis
    {
        X = 1,
        Y = 2,
        Z = 4,
        /// <summary>The fourth axis.</summary>
        A = 8,
    }

    /// <summary>Wait modes of the positioning exports.</summary>
    public enum WaitMode
    {
        /// <summary>Return when the move has settled (or failed, or timed out).</summary>
        Wait = 1,
        /// <summary>Return once started; MoveDone reports the end.</summary>
        NoWait = 2,
    }

    /// <summary>Lamp modes of a lamp record (the ring lamp's modes; other lamps use Whole).</summary>
    public enum LampMode
    {
        Whole = 0,
        Rings = 1,
        Sectors = 2,
        Both = 4,
    }

    /// <summary>The export results.</summary>
    public enum Status
    {
        Ok = 0,
        Failed = 1,
        MotionMoving = 158,
        NotImplemented = -1,
    }

    /// <summary>The event codes of the callback.</summary>
    public enum EventCode
    {
        FootSwitch = 0,
        SafetyInput = 9,
        MoveDone = 56,
        Error = 500,
        HomeQuery = 501,
        ProbeHit = 1001,
        GlueDone = 1002,
    }

    /// <summary>Selectors of Io.GetDio and Io.SetDio.</summary>
    public enum DioSelector
    {
        /// <summary>Input byte 33.</summary>
        InputByte33 = 2,
        /// <summary>Input bytes 34-35.</summary>
        Inputs34To35 = 3,
        /// <summary>Input byte 40.</summary>
        InputByte40 = 7,
        /// <summary>Read: input bytes 36-37; write: the controller's outputs (command 3/2).</summary>
        Controller = 258,
    }

    /// <summary>One lamp record: lamp id 0..3 and mode (ring lamp: 0 whole, 1 rings,
    /// 2 sectors, 4 both).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct LampEntry
    {
        public int LampId;
        public int Mode;

        public LampEntry(int lampId, int mode)
        {
            LampId = lampId;
            Mode = mode;
        }
    }

    public static partial class Native
    {
        /// <summary>PVX.dll on Windows; Mono on Linux finds libPVX.so on the library path.</summary>
        public const string Library = "PVX";

        public const int StatusOk = 0;
        public const int StatusFailed = 1;
        public const int StatusMotionMoving = 158;
        public const int StatusNotImplemented = -1;

        public const int AxisX = 1, AxisY = 2, AxisZ = 4, AxisA = 8;
        public const int MoveWait = 1, MoveNoWait = 2;

        public const int EventFootSwitch = 0;
        public const int EventSafetyInput = 9;
        public const int EventMoveDone = 56;
        public const int EventError = 500;
        public const int EventHomeQuery = 501;
        public const int EventProbeHit = 1001;
        public const int EventGlueDone = 1002;
        public const int HomeQueryCancel = 3;

        public const int EventTextSize = 256;
        public const int FirmwareTextSize = 21;
        public const int PositionSetSize = 5;
        public const int FrameSize = 64;
        public const int TriggerCountSize = 10;
        public const int LampCount = 4;
        public const int LampRow = 192;
        public const int LampArraySize = LampCount * LampRow;

        /// <summary>The host callback: type, subType, code, text (GBK, 256 bytes), reply
        /// (read back for code 501). Called on the raising thread, often a library thread.
        /// </summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int EventCallback(int type, int subType, int code, IntPtr text, IntPtr reply);
    }
}
