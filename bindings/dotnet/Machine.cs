// A thin object interface over the exports: one Machine per process, events for the host
// callback, exceptions for failed calls.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Pvx
{
    /// <summary>A failed export: Status is its result (1 failed, 158 a move under way,
    /// -1 not implemented).</summary>
    public class PvxException : Exception
    {
        public int Status { get; private set; }

        public PvxException(string call, int status)
            : base(call + " returned " + status)
        {
            Status = status;
        }
    }

    public class MachineErrorEventArgs : EventArgs
    {
        public string Text { get; internal set; }
    }

    /// <summary>Event 501: set Cancel to skip homing.</summary>
    public class HomeQueryEventArgs : EventArgs
    {
        public bool Cancel { get; set; }
    }

    public class SafetyInputEventArgs : EventArgs
    {
        public bool Tripped { get; internal set; }
    }

    public struct Position
    {
        public double X, Y, Z;

        public override string ToString()
        {
            return string.Format("X {0:F4} Y {1:F4} Z {2:F4}", X, Y, Z);
        }
    }

    public struct MeasureData
    {
        /// <summary>Positions latched by the controller at the touch, mm.</summary>
        public Position Latched;
        /// <summary>Positions read when the touch completed, mm.</summary>
        public Position Hit;
    }

    /// <summary>
    /// The machine: created by PVX_STARTUP, ended by Dispose (PVX_SHUTDOWM). The events are
    /// raised on the thread that raised them in the library (the caller's thread during start-up
    /// and homing, library threads otherwise): handlers must be thread-safe and must not wait
    /// for the machine.
    /// </summary>
    public sealed class Machine : IDisposable
    {
        // The library keeps the registered callback for the life of the process, so the delegate
        // it points at must never be collected.
        static readonly Native.EventCallback callback = OnEvent;
        static readonly object instanceLock = new object();
        static Machine instance;
        bool disposed;

        public event EventHandler<MachineErrorEventArgs> Error;
        public event EventHandler<HomeQueryEventArgs> HomeQuery;
        public event EventHandler MoveDone;
        public event EventHandler ProbeHit;
        public event EventHandler GlueDone;
        public event EventHandler FootSwitch;
        public event EventHandler<SafetyInputEventArgs> SafetyInput;

        /// <summary>Texts from the library are GBK (code page 936).</summary>
        public static readonly Encoding TextEncoding = Encoding.GetEncoding(936);

        public Machine(bool offline = false)
        {
            lock (instanceLock)
            {
                if (instance != null) throw new InvalidOperationException("one Machine per process");
                Check("PVX_STARTUP", Native.PVX_STARTUP(IntPtr.Zero, offline));
                instance = this;
            }
            Check("PVX_SET_EVENT_CALLBACK", Native.PVX_SET_EVENT_CALLBACK(callback));
        }

        public static Version InterfaceVersion
        {
            get
            {
                int major, minor;
                Check("PVX_GET_INTERFACE_VERSION", Native.PVX_GET_INTERFACE_VERSION(out major, out minor));
                return new Version(major, minor);
            }
        }

        /// <summary>Starts the controller; with home true, homes it (HomeQuery may cancel).</summary>
        public void StartMotion(bool home)
        {
            Check("PVX_MOTION_STARTUP", Native.PVX_MOTION_STARTUP(home));
        }

        public void StartIllumination()
        {
            Check("PVX_ILLUMINATION_STARTUP", Native.PVX_ILLUMINATION_STARTUP());
        }

        public void StartProbe()
        {
            Check("PVX_TP_STARTUP", Native.PVX_TP_STARTUP());
        }

        public bool IsHomed
        {
            get
            {
                bool homed;
                Check("PVX_MOTION_IS_HOMED", Native.PVX_MOTION_IS_HOMED(out homed));
                return homed;
            }
        }

        public Position Position
        {
            get
            {
                Position p;
                double moveTime;
                Check("PVX_MOTION_GET_POSITION_XYZ",
                      Native.PVX_MOTION_GET_POSITION_XYZ(0, out p.X, out p.Y, out p.Z, out moveTime));
                return p;
            }
        }

        public string FirmwareVersion
        {
            get
            {
                var text = new byte[Native.FirmwareTextSize];
                Check("PVX_MOTION_GET_FIREWAREVERION", Native.PVX_MOTION_GET_FIREWAREVERION(text));
                return DecodeText(text);
            }
        }

        /// <summary>Moves X, Y, Z (mm). With wait the call returns when the move has settled;
        /// without, MoveDone reports the end. Throws with Status 158 while a move runs.</summary>
        public void MoveTo(double x, double y, double z, bool wait)
        {
            Check("PVX_MOTION_SET_POSITION_XYZ",
                  Native.PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, wait ? Native.MoveWait : Native.MoveNoWait, 0));
        }

        /// <summary>Jogs one axis (Native.AxisX ...) at a fraction -1..1 of its jog range.</summary>
        public void Jog(int axis, double fraction)
        {
            Check("PVX_MOTION_JOG", Native.PVX_MOTION_JOG(axis, fraction));
        }

        public void StopJog()
        {
            Check("PVX_MOTION_STOP_JOG", Native.PVX_MOTION_STOP_JOG());
        }

        public void Abort()
        {
            Check("PVX_MOTION_ABORT_MOTION", Native.PVX_MOTION_ABORT_MOTION());
        }

        /// <summary>Lights one whole lamp (id 0..3) at an intensity 0..1 (0 switches it off).</summary>
        public void SetLamp(int lampId, double intensity)
        {
            if (lampId < 0 || lampId >= Native.LampCount) throw new ArgumentOutOfRangeException("lampId");
            var states = new int[Native.LampArraySize];
            var levels = new double[Native.LampArraySize];
            for (int i = 0; i < Native.LampRow; i++)
            {
                states[lampId * Native.LampRow + i] = intensity > 0 ? 0 : 1;
                levels[lampId * Native.LampRow + i] = intensity;
            }
            SetLamps(new[] { new LampEntry(lampId, 0) }, states, levels);
        }

        /// <summary>Sets lamps from full arrays (4 rows of 192, element = ring * 16 + sector):
        /// state 0 lit, else dark; intensity 0..1.</summary>
        public void SetLamps(LampEntry[] entries, int[] states, double[] intensities)
        {
            if (states.Length != Native.LampArraySize || intensities.Length != Native.LampArraySize)
                throw new ArgumentException("lamp arrays need " + Native.LampArraySize + " elements");
            Check("PVX_ILLUMINATION_SET_LAMP_STATE_ALL",
                  Native.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, entries.Length, entries, states, intensities, false));
        }

        /// <summary>Stores a probe measure point (mm; speeds as SPEEDTYPE says).</summary>
        public void SetupMeasurePoint(Position start, Position target, double approachSpeed,
                                      double touchSpeed, double retractDistance)
        {
            Check("PVX_TP_SETUPMEASUREPOINT",
                  Native.PVX_TP_SETUPMEASUREPOINT(start.X, start.Y, start.Z, target.X, target.Y, target.Z,
                                                  approachSpeed, touchSpeed, retractDistance));
        }

        /// <summary>Approaches the start point, then probes toward the target; ProbeHit reports
        /// the touch.</summary>
        public void Measure()
        {
            Check("PVX_TP_DOMEASURE", Native.PVX_TP_DOMEASURE(false));
        }

        public MeasureData MeasureData
        {
            get
            {
                MeasureData d;
                Check("PVX_TP_GETMEASUREDATA",
                      Native.PVX_TP_GETMEASUREDATA(out d.Latched.X, out d.Latched.Y, out d.Latched.Z,
                                                   out d.Hit.X, out d.Hit.Y, out d.Hit.Z));
                return d;
            }
        }

        /// <summary>Shuts the machine down (PVX_SHUTDOWM).</summary>
        public void Dispose()
        {
            lock (instanceLock)
            {
                if (disposed) return;
                disposed = true;
                int status = Native.PVX_SHUTDOWM();
                instance = null;
                Check("PVX_SHUTDOWM", status);
            }
        }

        /// <summary>A NUL-terminated GBK text.</summary>
        public static string DecodeText(byte[] text)
        {
            int n = Array.IndexOf(text, (byte)0);
            return TextEncoding.GetString(text, 0, n < 0 ? text.Length : n);
        }

        static void Check(string call, int status)
        {
            if (status != Native.StatusOk) throw new PvxException(call, status);
        }

        static int OnEvent(int type, int subType, int code, IntPtr text, IntPtr reply)
        {
            // No exception may reach the library's thread.
            try
            {
                Machine m = instance;
                if (m != null) m.Raise(code, text, reply);
            }
            catch (Exception e)
            {
                Console.Error.WriteLine("PVX event handler: " + e);
            }
            return 0;
        }

        void Raise(int code, IntPtr text, IntPtr reply)
        {
            switch (code)
            {
                case Native.EventError:
                    var bytes = new byte[Native.EventTextSize];
                    Marshal.Copy(text, bytes, 0, bytes.Length);
                    Fire(Error, new MachineErrorEventArgs { Text = DecodeText(bytes) });
                    break;
                case Native.EventHomeQuery:
                    var query = new HomeQueryEventArgs();
                    Fire(HomeQuery, query);
                    if (query.Cancel) Marshal.WriteInt32(reply, Native.HomeQueryCancel);
                    break;
                case Native.EventMoveDone:
                    Fire(MoveDone, EventArgs.Empty);
                    break;
                case Native.EventProbeHit:
                    Fire(ProbeHit, EventArgs.Empty);
                    break;
                case Native.EventGlueDone:
                    Fire(GlueDone, EventArgs.Empty);
                    break;
                case Native.EventFootSwitch:
                    Fire(FootSwitch, EventArgs.Empty);
                    break;
                case Native.EventSafetyInput:
                    Fire(SafetyInput, new SafetyInputEventArgs { Tripped = Marshal.ReadByte(text) == 1 });
                    break;
            }
        }

        void Fire<T>(EventHandler<T> handler, T args) where T : EventArgs
        {
            if (handler != null) handler(this, args);
        }

        void Fire(EventHandler handler, EventArgs args)
        {
            if (handler != null) handler(this, args);
        }
    }
}
