// The machine over the 93 exports: one Machine per process, the exports grouped as Motion,
// Lamps, Probe, Io and Jobs, events for the host callback, exceptions for failed calls.
using System;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Pvx
{
    /// <summary>Event 501: set Cancel to skip homing.</summary>
    public class HomeQueryEventArgs : EventArgs
    {
        public bool Cancel { get; set; }
    }

    public class SafetyInputEventArgs : EventArgs
    {
        public bool Tripped { get; internal set; }
    }

    /// <summary>How a move ended.</summary>
    public enum MoveResult
    {
        Completed,
        /// <summary>An error event was raised during the move (Error tells which).</summary>
        Failed,
        /// <summary>Motion.Abort (or a cancelled MoveToAsync) ended it.</summary>
        Aborted,
    }

    /// <summary>Event 56. Result and Error describe a move started without waiting through this
    /// binding; the event 56 of homing, waited moves and shutdown reports Completed.</summary>
    public class MoveDoneEventArgs : EventArgs
    {
        public MoveResult Result { get; internal set; }
        /// <summary>The error event raised during the move, or null.</summary>
        public MachineErrorEventArgs Error { get; internal set; }
    }

    public struct Position
    {
        public double X, Y, Z;

        public Position(double x, double y, double z)
        {
            X = x;
            Y = y;
            Z = z;
        }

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
    /// The machine: created by PVX_STARTUP, ended by Dispose (PVX_SHUTDOWM).
    /// Threads: the members may be called from any thread and may overlap (a second move is
    /// refused with Status 158). Events are raised on the thread that raised them in the
    /// library (the caller's thread during start-up and homing, library threads otherwise)
    /// unless EventContext is set: then every event but HomeQuery is posted to that context
    /// (a UI thread's, for example). HomeQuery is always raised on the raising thread, since
    /// its answer is read back at once. Handlers on a library thread must be quick, must not
    /// throw and must not wait for the machine (no waited move, no Dispose wait).
    /// </summary>
    public sealed class Machine : IDisposable
    {
        // The library keeps the registered callback for the life of the process, so the delegate
        // it points at must never be collected.
        static readonly Native.EventCallback callback = OnEvent;
        static readonly object instanceLock = new object();
        static Machine instance;
        readonly object stateLock = new object();  // guards the fields below
        MachineErrorEventArgs lastError;
        long errorCount;
        PendingMove move;
        bool disposed;

        public event EventHandler<MachineErrorEventArgs> Error;
        public event EventHandler<HomeQueryEventArgs> HomeQuery;
        public event EventHandler<MoveDoneEventArgs> MoveDone;
        public event EventHandler ProbeHit;
        public event EventHandler GlueDone;
        public event EventHandler FootSwitch;
        public event EventHandler<SafetyInputEventArgs> SafetyInput;

        /// <summary>Texts from the library are GBK (code page 936).</summary>
        public static readonly Encoding TextEncoding = Encoding.GetEncoding(936);

        /// <summary>PVX_STARTUP and the callback; then Motion.Start, Lamps.Start, Probe.Start.</summary>
        public Machine(bool offline = false)
        {
            lock (instanceLock)
            {
                if (instance != null) throw new InvalidOperationException("one Machine per process");
                Check("PVX_STARTUP", Native.PVX_STARTUP(IntPtr.Zero, offline));
                instance = this;
            }
            Motion = new MotionGroup(this);
            Lamps = new LampGroup(this);
            Probe = new ProbeGroup(this);
            Io = new IoGroup(this);
            Jobs = new JobGroup(this);
            Legacy = new LegacyGroup();
            Call("PVX_SET_EVENT_CALLBACK", () => Native.PVX_SET_EVENT_CALLBACK(callback));
        }

        public MotionGroup Motion { get; private set; }
        public LampGroup Lamps { get; private set; }
        public ProbeGroup Probe { get; private set; }
        public IoGroup Io { get; private set; }
        /// <summary>Scan runs, glue paths and PLC jobs.</summary>
        public JobGroup Jobs { get; private set; }
        /// <summary>The exports that do nothing or are not implemented.</summary>
        public LegacyGroup Legacy { get; private set; }

        /// <summary>Where events are raised: null (the default) on the library's raising
        /// thread; otherwise posted to this context (HomeQuery excepted).</summary>
        public SynchronizationContext EventContext { get; set; }

        /// <summary>The last error event received, or null.</summary>
        public MachineErrorEventArgs LastError
        {
            get { lock (stateLock) return lastError; }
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

        /// <summary>The machine information value (3).</summary>
        public int MachineInfo
        {
            get
            {
                int info = 0;
                Call("PVX_GET_MACHINE_INFO", () => Native.PVX_GET_MACHINE_INFO(out info));
                return info;
            }
        }

        /// <summary>Shuts the machine down (PVX_SHUTDOWM): lamps off, motion stopped, threads
        /// ended. A second call does nothing.</summary>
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

        static void Check(string export, int status)
        {
            if (status != (int)Status.Ok) throw new PvxException(export, status);
        }

        /// <summary>Calls an export; PvxException for a status other than 0, carrying the last
        /// error event raised during the call.</summary>
        internal void Call(string export, Func<int> call)
        {
            long before = Interlocked.Read(ref errorCount);
            int status = call();
            if (status != (int)Status.Ok) throw Failure(export, status, before);
        }

        internal PvxException Failure(string export, int status, long errorsBefore)
        {
            lock (stateLock)
                return new PvxException(export, status, errorCount != errorsBefore ? lastError : null);
        }

        internal long ErrorCount
        {
            get { return Interlocked.Read(ref errorCount); }
        }

        /// <summary>Marks the move about to start; null when one this binding started runs.</summary>
        internal PendingMove BeginMove()
        {
            lock (stateLock)
            {
                if (move != null) return null;
                move = new PendingMove();
                return move;
            }
        }

        internal void ForgetMove(PendingMove m)
        {
            lock (stateLock)
                if (move == m) move = null;
        }

        internal void MarkAborted()
        {
            lock (stateLock)
                if (move != null) move.Aborted = true;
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
            switch ((EventCode)code)
            {
                case EventCode.Error:
                    var bytes = new byte[Native.EventTextSize];
                    Marshal.Copy(text, bytes, 0, bytes.Length);
                    var error = new MachineErrorEventArgs(DecodeText(bytes));
                    lock (stateLock)
                    {
                        lastError = error;
                        Interlocked.Increment(ref errorCount);
                        if (move != null && move.Error == null) move.Error = error;
                    }
                    Fire(Error, error);
                    break;
                case EventCode.HomeQuery:
                    var query = new HomeQueryEventArgs();
                    var handler = HomeQuery;
                    if (handler != null) handler(this, query);
                    if (query.Cancel) Marshal.WriteInt32(reply, Native.HomeQueryCancel);
                    break;
                case EventCode.MoveDone:
                    var done = new MoveDoneEventArgs { Result = MoveResult.Completed };
                    PendingMove ended;
                    lock (stateLock)
                    {
                        ended = move;
                        move = null;
                    }
                    if (ended != null)
                    {
                        done.Error = ended.Error;
                        done.Result = ended.Aborted ? MoveResult.Aborted
                                    : ended.Error != null ? MoveResult.Failed : MoveResult.Completed;
                        ended.Complete(done);
                    }
                    Fire(MoveDone, done);
                    break;
                case EventCode.ProbeHit:
                    Fire(ProbeHit, EventArgs.Empty);
                    break;
                case EventCode.GlueDone:
                    Fire(GlueDone, EventArgs.Empty);
                    break;
                case EventCode.FootSwitch:
                    Fire(FootSwitch, EventArgs.Empty);
                    break;
                case EventCode.SafetyInput:
                    Fire(SafetyInput, new SafetyInputEventArgs { Tripped = Marshal.ReadByte(text) == 1 });
                    break;
            }
        }

        void Fire<T>(EventHandler<T> handler, T args) where T : EventArgs
        {
            if (handler != null) Deliver(() => handler(this, args));
        }

        void Fire(EventHandler handler, EventArgs args)
        {
            if (handler != null) Deliver(() => handler(this, args));
        }

        // On the raising thread, or posted to the host's context.
        void Deliver(Action raise)
        {
            SynchronizationContext context = EventContext;
            if (context == null)
                raise();
            else
                context.Post(_ => raise(), null);
        }
    }

    /// <summary>A move started without waiting, until its event 56.</summary>
    internal sealed class PendingMove
    {
        readonly TaskCompletionSource<MoveDoneEventArgs> done = new TaskCompletionSource<MoveDoneEventArgs>();
        public MachineErrorEventArgs Error;  // written under the machine's state lock
        public bool Aborted;

        public Task<MoveDoneEventArgs> Task { get { return done.Task; } }

        // Continuations run on the thread pool, never on the library's thread.
        public void Complete(MoveDoneEventArgs args)
        {
            ThreadPool.QueueUserWorkItem(_ => done.TrySetResult(args));
        }
    }
}
