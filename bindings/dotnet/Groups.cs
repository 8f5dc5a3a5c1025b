// The exports by area. Units: mm, mm/s (SPEEDTYPE 1, else controller units), mm/s^2, mm per
// count. Each member throws PvxException when its export answers other than 0.
using System;
using System.Threading;
using System.Threading.Tasks;

namespace Pvx
{
    /// <summary>Start-up, positions, moves, jogs and settings.</summary>
    public sealed class MotionGroup
    {
        readonly Machine m;

        internal MotionGroup(Machine machine)
        {
            m = machine;
        }

        /// <summary>Starts the controller; with home true, homes it (HomeQuery may cancel).
        /// Blocks for the whole homing.</summary>
        public void Start(bool home)
        {
            m.Call("PVX_MOTION_STARTUP", () => Native.PVX_MOTION_STARTUP(home));
        }

        /// <summary>Stops and destroys the motion object (event 56 once).</summary>
        public void Shutdown()
        {
            m.Call("PVX_MOTION_SHUTDOWN", Native.PVX_MOTION_SHUTDOWN);
        }

        public bool IsSupported
        {
            get
            {
                int supported = 0;
                m.Call("PVX_MOTION_IS_SUPPORTED", () => Native.PVX_MOTION_IS_SUPPORTED(out supported));
                return supported == 1;
            }
        }

        /// <summary>True for a valid axis code.</summary>
        public bool IsAxisSupported(int axisCode)
        {
            int supported;
            return Native.PVX_MOTION_IS_SUPPORTED_EX(axisCode, out supported) == (int)Status.Ok;
        }

        public bool IsHomed
        {
            get
            {
                bool homed = false;
                m.Call("PVX_MOTION_IS_HOMED", () => Native.PVX_MOTION_IS_HOMED(out homed));
                return homed;
            }
        }

        public string FirmwareVersion
        {
            get
            {
                var text = new byte[Native.FirmwareTextSize];
                m.Call("PVX_MOTION_GET_FIREWAREVERION", () => Native.PVX_MOTION_GET_FIREWAREVERION(text));
                return Machine.DecodeText(text);
            }
        }

        /// <summary>X, Y, Z from the latest status reply, mm.</summary>
        public Position Position
        {
            get
            {
                double moveTime;
                return ReadPosition(out moveTime);
            }
        }

        /// <summary>ms from the last move's start frame to the end of its settling.</summary>
        public double MoveTimeMs
        {
            get
            {
                double moveTime;
                ReadPosition(out moveTime);
                return moveTime;
            }
        }

        Position ReadPosition(out double moveTime)
        {
            double x = 0, y = 0, z = 0, t = 0;
            m.Call("PVX_MOTION_GET_POSITION_XYZ",
                   () => Native.PVX_MOTION_GET_POSITION_XYZ(0, out x, out y, out z, out t));
            moveTime = t;
            return new Position(x, y, z);
        }

        /// <summary>One axis's position as last read by Position, mm.</summary>
        public double GetAxisPosition(Axis axis)
        {
            double p = 0;
            m.Call("PVX_MOTION_GET_POSITION_EX", () => Native.PVX_MOTION_GET_POSITION_EX((int)axis, out p, IntPtr.Zero));
            return p;
        }

        /// <summary>Measured and commanded positions of X, Y, Z, A (mm, index 0 = X).</summary>
        public void GetPositions(out double[] measured, out double[] commanded)
        {
            var enc = new double[Native.PositionSetSize];
            var prf = new double[Native.PositionSetSize];
            m.Call("PVX_MOTION_GET_ENCPRF_MULTI", () => Native.PVX_MOTION_GET_ENCPRF_MULTI(0, enc, prf, 0));
            measured = new double[4];
            commanded = new double[4];
            Array.Copy(enc, 1, measured, 0, 4);
            Array.Copy(prf, 1, commanded, 0, 4);
        }

        /// <summary>Raw encoder counts X, Y, Z.</summary>
        public int[] EncoderCounts
        {
            get
            {
                var counts = new int[3];
                m.Call("PVX_MOTION_GET_ENCODER_XYZ", () => Native.PVX_MOTION_GET_ENCODER_XYZ(counts));
                return counts;
            }
        }

        /// <summary>The four positions latched at the last probe touch: X, Y, Z, A in mm.</summary>
        public double[] ProbePosition
        {
            get
            {
                double x = 0, y = 0, z = 0, a = 0;
                m.Call("PVX_MOTION_GET_POSITIONPROBE",
                       () => Native.PVX_MOTION_GET_POSITIONPROBE(0, out x, out y, out z, out a));
                return new[] { x, y, z, a };
            }
        }

        /// <summary>End distance (mm) and settling time (ms) of the last finished move, once;
        /// then -100 and -1.</summary>
        public double GetEndDistance(out int settleTimeMs)
        {
            double d = 0;
            int t = 0;
            m.Call("PVX_MOTION_GET_PTPDISTANCE", () => Native.PVX_MOTION_GET_PTPDISTANCE(out d, out t));
            settleTimeMs = t;
            return d;
        }

        /// <summary>The two axis status bytes (58, 59) of the last status reply GetDio parsed.</summary>
        public int[] AxisStatus
        {
            get
            {
                var status = new int[2];
                m.Call("PVX_MOTION_GET_AXISSTATUS", () => Native.PVX_MOTION_GET_AXISSTATUS(status));
                return status;
            }
        }

        /// <summary>Moves X, Y, Z (mm). With wait the call returns when the move has settled;
        /// without, MoveDone reports the end. Status 158 while a move runs.</summary>
        public void MoveTo(double x, double y, double z, bool wait = true)
        {
            StartMove(wait, "PVX_MOTION_SET_POSITION_XYZ",
                      mode => Native.PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, mode, 0));
        }

        /// <summary>Moves X, Y, Z and the fourth axis (mm).</summary>
        public void MoveTo(double x, double y, double z, double a, bool wait = true)
        {
            StartMove(wait, "PVX_MOTION_SET_POSITION_XYZA",
                      mode => Native.PVX_MOTION_SET_POSITION_XYZA(0, x, y, z, a, mode, 0));
        }

        /// <summary>Moves one axis; the others are commanded to their last read positions.</summary>
        public void MoveAxis(Axis axis, double position, bool wait = true)
        {
            StartMove(wait, "PVX_MOTION_SET_POSITION_EX",
                      mode => Native.PVX_MOTION_SET_POSITION_EX((int)axis, position, mode, 0));
        }

        /// <summary>Moves X, Y, Z without waiting; the task ends with the move's event 56.
        /// Faults with PvxException when the move is refused or fails (ErrorEvent tells why);
        /// cancelling the token aborts the move and cancels the task.</summary>
        public async Task<MoveDoneEventArgs> MoveToAsync(double x, double y, double z,
                                                         CancellationToken cancellation = default(CancellationToken))
        {
            cancellation.ThrowIfCancellationRequested();
            PendingMove pending = StartMove(false, "PVX_MOTION_SET_POSITION_XYZ",
                                            mode => Native.PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, mode, 0));
            MoveDoneEventArgs done;
            using (cancellation.Register(AbortQuietly))
                done = await pending.Task.ConfigureAwait(false);
            if (done.Result == MoveResult.Aborted && cancellation.IsCancellationRequested)
                throw new OperationCanceledException(cancellation);
            if (done.Result == MoveResult.Failed)
                throw new PvxException("PVX_MOTION_SET_POSITION_XYZ", (int)Status.Failed, done.Error);
            return done;
        }

        PendingMove StartMove(bool wait, string export, Func<int, int> call)
        {
            long before = m.ErrorCount;
            PendingMove pending = null;
            if (!wait)
            {
                pending = m.BeginMove();
                if (pending == null) throw new PvxException(export, (int)Status.MotionMoving);
            }
            int status = call((int)(wait ? WaitMode.Wait : WaitMode.NoWait));
            if (status != (int)Status.Ok)
            {
                if (pending != null) m.ForgetMove(pending);
                throw m.Failure(export, status, before);
            }
            return pending;
        }

        /// <summary>Makes the next MoveTo an arc through this point (mm).</summary>
        public void ArcThrough(double x, double y, double z)
        {
            m.Call("PVX_MOTION_SET_CIRCLEINTERPOLATE", () => Native.PVX_MOTION_SET_CIRCLEINTERPOLATE(x, y, z));
        }

        /// <summary>Stops every axis and ends every waiting move, homing and glue run.</summary>
        public void Abort()
        {
            m.MarkAborted();
            m.Call("PVX_MOTION_ABORT_MOTION", Native.PVX_MOTION_ABORT_MOTION);
        }

        // For a cancellation callback: an abort that fails (the machine already shut down) must
        // not throw out of CancellationTokenSource.Cancel.
        internal void AbortQuietly()
        {
            try
            {
                Abort();
            }
            catch (PvxException)
            {
            }
        }

        /// <summary>Jogs one axis at a fraction -1..1 of its jog range until StopJog.</summary>
        public void Jog(Axis axis, double fraction)
        {
            m.Call("PVX_MOTION_JOG", () => Native.PVX_MOTION_JOG((int)axis, fraction));
        }

        public void StopJog()
        {
            m.Call("PVX_MOTION_STOP_JOG", Native.PVX_MOTION_STOP_JOG);
        }

        /// <summary>Clears the controller's home flags, and with zeroPositions its positions.</summary>
        public void ZeroPositions(bool zeroPositions)
        {
            m.Call("PVX_MOTION_ZERO_POS", () => Native.PVX_MOTION_ZERO_POS(zeroPositions));
        }

        public double GetSpeed(Axis axis)
        {
            double v = 0;
            m.Call("PVX_MOTION_GET_SPEED_EX", () => Native.PVX_MOTION_GET_SPEED_EX((int)axis, out v));
            return v;
        }

        /// <summary>The axis's own positioning speed.</summary>
        public double GetAxisSpeed(Axis axis)
        {
            double v = 0;
            m.Call("PVX_LX9MOTION_GET_SPEED_XYZ", () => Native.PVX_LX9MOTION_GET_SPEED_XYZ((int)axis, out v));
            return v;
        }

        public void SetSpeed(Axis axis, double speed)
        {
            m.Call("PVX_MOTION_SET_SPEED_EX", () => Native.PVX_MOTION_SET_SPEED_EX((int)axis, speed));
        }

        /// <summary>The speed of the X, Y, Z moves, or a fraction -1..0 of the configured one.</summary>
        public void SetMoveSpeed(double speed)
        {
            m.Call("PVX_MOTION_SET_SPEED_XYZ", () => Native.PVX_MOTION_SET_SPEED_XYZ(speed));
        }

        public double GetAcceleration(Axis axis)
        {
            double v = 0;
            m.Call("PVX_MOTION_GET_ACCELERATION_EX", () => Native.PVX_MOTION_GET_ACCELERATION_EX((int)axis, out v));
            return v;
        }

        public void SetAcceleration(Axis axis, double acceleration)
        {
            m.Call("PVX_MOTION_SET_ACCELERATION_EX", () => Native.PVX_MOTION_SET_ACCELERATION_EX((int)axis, acceleration));
        }

        /// <summary>The Z focusing jog speed.</summary>
        public double FocusSpeed
        {
            get
            {
                double v = 0;
                m.Call("PVX_MOTION_GET_FOCUSSPEED_XYZ", () => Native.PVX_MOTION_GET_FOCUSSPEED_XYZ(out v));
                return v;
            }
            set { m.Call("PVX_MOTION_SET_FOCUSSPEED_XYZ", () => Native.PVX_MOTION_SET_FOCUSSPEED_XYZ(value)); }
        }

        /// <summary>Scale resolution X, Y, Z in mm per count.</summary>
        public double[] Resolution
        {
            get
            {
                double x = 0, y = 0, z = 0;
                m.Call("PVX_MOTION_GET_SCALE_RESOLUTION", () => Native.PVX_MOTION_GET_SCALE_RESOLUTION(out x, out y, out z));
                return new[] { x, y, z };
            }
        }

        public double GetResolution(Axis axis)
        {
            double v = 0;
            m.Call("PVX_MOTION_GET_SCALE_RESOLUTION_EX", () => Native.PVX_MOTION_GET_SCALE_RESOLUTION_EX((int)axis, out v));
            return v;
        }

        /// <summary>mm per count, 1e-6..1.</summary>
        public void SetResolution(double x, double y, double z)
        {
            m.Call("PVX_MOTION_SET_SCALE_RESOLUTION", () => Native.PVX_MOTION_SET_SCALE_RESOLUTION(x, y, z));
        }

        public void SetResolution(Axis axis, double resolution)
        {
            m.Call("PVX_MOTION_SET_SCALE_RESOLUTION_EX", () => Native.PVX_MOTION_SET_SCALE_RESOLUTION_EX((int)axis, resolution));
        }
    }

    /// <summary>The lamps: lamp 0..3, lamp 1 the ring lamp (6 rings of 8 sectors).</summary>
    public sealed class LampGroup
    {
        public const int RingLamp = 1;
        readonly Machine m;
        readonly object stateLock = new object();  // guards the lamp state below
        readonly int[] states = new int[Native.LampArraySize];
        readonly double[] levels = new double[Native.LampArraySize];
        LampMode ringMode = LampMode.Whole;

        internal LampGroup(Machine machine)
        {
            m = machine;
            for (int i = 0; i < states.Length; i++) states[i] = 1;
        }

        /// <summary>Opens the lamp boards; call after Motion.Start.</summary>
        public void Start()
        {
            m.Call("PVX_ILLUMINATION_STARTUP", Native.PVX_ILLUMINATION_STARTUP);
        }

        public void Shutdown()
        {
            m.Call("PVX_ILLUMINATION_SHUTDOWN", Native.PVX_ILLUMINATION_SHUTDOWN);
        }

        public bool IsSupported
        {
            get
            {
                int supported = 0;
                m.Call("PVX_ILLUMINATION_IS_SUPPORTED", () => Native.PVX_ILLUMINATION_IS_SUPPORTED(out supported));
                return supported == 1;
            }
        }

        public int Count
        {
            get
            {
                int n = 0;
                m.Call("PVX_ILLUMINATION_GET_LAMP_COUNT", () => Native.PVX_ILLUMINATION_GET_LAMP_COUNT(out n));
                return n;
            }
        }

        /// <summary>Rings per lamp (1, 6, 1, 1) and sectors per ring (1, 8, 1, 1).</summary>
        public void GetInfo(out int protocol, out int[] ringCounts, out int[] sectorCounts)
        {
            int p = 0, count = 0;
            var entries = new LampEntry[Native.LampCount];
            var rings = new int[4];
            var sectors = new int[4];
            m.Call("PVX_ILLUMINATION_GET_LAMP_INFO",
                   () => Native.PVX_ILLUMINATION_GET_LAMP_INFO(out p, out count, entries, rings, sectors,
                                                               IntPtr.Zero, IntPtr.Zero, IntPtr.Zero));
            protocol = p;
            ringCounts = rings;
            sectorCounts = sectors;
        }

        /// <summary>Lights one whole lamp (0..3) at an intensity 0..1 (0 dark); the other
        /// lamps keep what they were set to.</summary>
        public void SetLamp(int lampId, double intensity)
        {
            if (lampId < 0 || lampId >= Native.LampCount) throw new ArgumentOutOfRangeException("lampId", "0..3");
            lock (stateLock)
            {
                for (int i = lampId * Native.LampRow; i < (lampId + 1) * Native.LampRow; i++)
                    Put(i, intensity);
                if (lampId == RingLamp) ringMode = LampMode.Whole;
                Send();
            }
        }

        /// <summary>Lights one ring (1..6) of the ring lamp at an intensity 0..1 (0 dark); the
        /// other rings and lamps keep what they were set to.</summary>
        public void SetRing(int ring, double intensity)
        {
            if (ring < 1 || ring > 6) throw new ArgumentOutOfRangeException("ring", "1..6");
            lock (stateLock)
            {
                if (ringMode != LampMode.Rings)
                {
                    for (int i = RingLamp * Native.LampRow; i < (RingLamp + 1) * Native.LampRow; i++) Put(i, 0);
                    ringMode = LampMode.Rings;
                }
                for (int sector = 0; sector <= 8; sector++) Put(RingLamp * Native.LampRow + ring * 16 + sector, intensity);
                Send();
            }
        }

        public void Off()
        {
            lock (stateLock)
            {
                for (int i = 0; i < states.Length; i++) Put(i, 0);
                ringMode = LampMode.Whole;
                Send();
            }
        }

        void Put(int element, double intensity)
        {
            states[element] = intensity > 0 ? 0 : 1;
            levels[element] = intensity;
        }

        // The controller's lamp frame carries all four lamps and takes the ring lamp's mode
        // from the second entry: every change sends the whole state.
        void Send()
        {
            var entries = new LampEntry[Native.LampCount];
            for (int i = 0; i < entries.Length; i++)
                entries[i] = new LampEntry(i, (int)(i == RingLamp ? ringMode : LampMode.Whole));
            SetLamps(entries, states, levels);
        }

        /// <summary>Sets lamps from full arrays (4 rows of 192, element = ring * 16 + sector):
        /// state 0 lit, else dark; intensity 0..1. The controller's board takes all four lamps
        /// and the ring lamp's mode from entries[1]: pass four entries.</summary>
        public void SetLamps(LampEntry[] entries, int[] lampStates, double[] intensities)
        {
            if (lampStates.Length != Native.LampArraySize || intensities.Length != Native.LampArraySize)
                throw new ArgumentException("lamp arrays need " + Native.LampArraySize + " elements");
            m.Call("PVX_ILLUMINATION_SET_LAMP_STATE_ALL",
                   () => Native.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, entries.Length, entries, lampStates, intensities, false));
        }

        /// <summary>Selects the lamp board of the lamp frames and the network digital I/O.</summary>
        public void SelectBoard(int index)
        {
            m.Call("PVX_ILLUMINATION_SET_SELECTEDINDEX", () => Native.PVX_ILLUMINATION_SET_SELECTEDINDEX(index));
        }

        public void TestLight(bool on)
        {
            m.Call("PVX_ILLUMINATION_TESTLIGHT", () => Native.PVX_ILLUMINATION_TESTLIGHT(on));
        }
    }

    /// <summary>The touch probe.</summary>
    public sealed class ProbeGroup
    {
        readonly Machine m;

        internal ProbeGroup(Machine machine)
        {
            m = machine;
        }

        public void Start()
        {
            m.Call("PVX_TP_STARTUP", Native.PVX_TP_STARTUP);
        }

        /// <summary>Stores the measure point (mm; speeds as SPEEDTYPE says).</summary>
        public void SetupMeasurePoint(Position start, Position target, double approachSpeed,
                                      double touchSpeed, double retractDistance)
        {
            m.Call("PVX_TP_SETUPMEASUREPOINT",
                   () => Native.PVX_TP_SETUPMEASUREPOINT(start.X, start.Y, start.Z, target.X, target.Y, target.Z,
                                                         approachSpeed, touchSpeed, retractDistance));
        }

        /// <summary>Approaches the start point (waited), then probes toward the target;
        /// ProbeHit reports the touch.</summary>
        public void Measure()
        {
            m.Call("PVX_TP_DOMEASURE", () => Native.PVX_TP_DOMEASURE(false));
        }

        /// <summary>Measure, then the touch's data once ProbeHit arrives. Cancelling aborts the
        /// probing move.</summary>
        public async Task<MeasureData> MeasureAsync(CancellationToken cancellation = default(CancellationToken))
        {
            var hit = new TaskCompletionSource<bool>();
            EventHandler onHit = (s, e) => ThreadPool.QueueUserWorkItem(_ => hit.TrySetResult(true));
            m.ProbeHit += onHit;
            try
            {
                await Task.Run(() => Measure(), cancellation).ConfigureAwait(false);
                using (cancellation.Register(() =>
                {
                    m.Motion.AbortQuietly();
                    hit.TrySetCanceled();
                }))
                    await hit.Task.ConfigureAwait(false);
                return Data;
            }
            finally
            {
                m.ProbeHit -= onHit;
            }
        }

        public MeasureData Data
        {
            get
            {
                double lx = 0, ly = 0, lz = 0, hx = 0, hy = 0, hz = 0;
                m.Call("PVX_TP_GETMEASUREDATA",
                       () => Native.PVX_TP_GETMEASUREDATA(out lx, out ly, out lz, out hx, out hy, out hz));
                return new MeasureData { Latched = new Position(lx, ly, lz), Hit = new Position(hx, hy, hz) };
            }
        }

        /// <summary>Starts the probing jog toward the measure point at a fraction 0..1.</summary>
        public void Jog(Axis axis, double fraction)
        {
            int index = axis == Axis.X ? 1 : axis == Axis.Y ? 2 : axis == Axis.Z ? 3 : 4;
            m.Call("PVX_MOTION_JOG_PROBE", () => Native.PVX_MOTION_JOG_PROBE(index, fraction));
        }

        /// <summary>Sends a manual touch distance (mm) to the controller.</summary>
        public void SetManualTouch(double distance)
        {
            m.Call("PVX_TP_SETMANUALTOUCHDATA", () => Native.PVX_TP_SETMANUALTOUCHDATA(distance));
        }
    }

    /// <summary>Digital inputs and outputs, raw frames, trigger light and counts.</summary>
    public sealed class IoGroup
    {
        readonly Machine m;

        internal IoGroup(Machine machine)
        {
            m = machine;
        }

        public int GetDio(DioSelector selector)
        {
            int v = 0;
            m.Call("PVX_MOTION_GET_DIO", () => Native.PVX_MOTION_GET_DIO((int)selector, out v));
            return v;
        }

        public void SetDio(DioSelector selector, int value)
        {
            m.Call("PVX_MOTION_SET_DIO", () => Native.PVX_MOTION_SET_DIO((int)selector, value));
        }

        public void SetIoStep(bool on)
        {
            m.Call("PVX_MOTION_IO_STEP", () => Native.PVX_MOTION_IO_STEP(on));
        }

        /// <summary>Sends one controller frame unchanged (at most 64 bytes are read).</summary>
        public void SendFrame(byte[] frame)
        {
            m.Call("PVX_MOTION_IOPROGRAM_DATA", () => Native.PVX_MOTION_IOPROGRAM_DATA(frame, frame.Length));
        }

        /// <summary>Loads the trigger-light table: eight levels (0..1) per entry.</summary>
        public void SetTriggerLight(double[] levels, int setting1, int setting2, int setting3)
        {
            m.Call("PVX_MOTION_SET_TRIGGERLIGHT",
                   () => Native.PVX_MOTION_SET_TRIGGERLIGHT(levels.Length / 8, setting1, setting2, setting3, levels));
        }

        /// <summary>The ten counts of the last trigger-count reply, and its area.</summary>
        public int[] GetTriggerCounts(out int area)
        {
            var counts = new int[Native.TriggerCountSize];
            int a = 0;
            m.Call("PVX_MOTION_TRIGGLECOUNT", () => Native.PVX_MOTION_TRIGGLECOUNT(counts, out a));
            area = a;
            return counts;
        }
    }

    /// <summary>Scan runs, the light plate, glue paths and PLC jobs.</summary>
    public sealed class JobGroup
    {
        readonly Machine m;

        internal JobGroup(Machine machine)
        {
            m = machine;
        }

        public void SetScanStartPoint(double x, double y, double z)
        {
            m.Call("PVX_MOTION_DCC_PPStartPoint", () => Native.PVX_MOTION_DCC_PPStartPoint(new[] { 0, x, y, z }));
        }

        /// <summary>Loads a scan run: mode 100 a list (up to 100 positions), 101 one, 102 two.</summary>
        public void LoadScan(Axis axis, int mode, double[] values)
        {
            m.Call("PVX_MOTION_DCC_SCAN_SET_DATA",
                   () => Native.PVX_MOTION_DCC_SCAN_SET_DATA((int)axis, mode, values.Length, values));
        }

        public void StartScan()
        {
            m.Call("PVX_MOTION_DCC_SCAN_START", Native.PVX_MOTION_DCC_SCAN_START);
        }

        public void StopScan()
        {
            m.Call("PVX_MOTION_DCC_SCAN_STOP", Native.PVX_MOTION_DCC_SCAN_STOP);
        }

        public void RunLightPlate()
        {
            m.Call("PVX_MOTION_DCC_FORLIGHT_PLATE", Native.PVX_MOTION_DCC_FORLIGHT_PLATE);
        }

        public void SetOriginSearchTest(bool on)
        {
            m.Call("PVX_MOTION_FINDORIGINTEST", () => Native.PVX_MOTION_FINDORIGINTEST(on));
        }

        public void CollectPositions(bool on, int value, ushort word)
        {
            m.Call("PVX_MOTION_COLLECTPOS", () => Native.PVX_MOTION_COLLECTPOS(on, value, word));
        }

        /// <summary>Loads a glue path: segment types (0 point, 1 line, 3 arc), arc directions,
        /// points X, Y, Z, A (mm) in segment order.</summary>
        public void LoadGlue(int[] segmentTypes, int[] arcDirections, double[] points)
        {
            m.Call("PVX_MOTION_GLUE_DISPENSER",
                   () => Native.PVX_MOTION_GLUE_DISPENSER(segmentTypes, arcDirections, points, segmentTypes.Length));
        }

        /// <summary>Starts the loaded glue path; GlueDone reports its end.</summary>
        public void StartGlue(double x, double y, double z)
        {
            m.Call("PVX_MOTION_GLUE_DISPENSERSTART", () => Native.PVX_MOTION_GLUE_DISPENSERSTART(x, y, z));
        }

        /// <summary>Trigger points (X, Y, Z mm each), delays and two light levels per point.</summary>
        public void LoadGluePoints(int[] pointTypes, double[] points, int[] delays, double[] lightLevels)
        {
            m.Call("PVX_MOTION_GLUE_PPSPNTS",
                   () => Native.PVX_MOTION_GLUE_PPSPNTS(pointTypes, points, IntPtr.Zero, delays, lightLevels,
                                                        pointTypes.Length));
        }

        public void StartPlcJob(int[] four, int[] five, int byteValue, int word1, int word2, int value)
        {
            m.Call("PVX_MOTION_STARTPLCJOB",
                   () => Native.PVX_MOTION_STARTPLCJOB(four, five, byteValue, word1, word2, value));
        }

        /// <summary>The sorting bin (1..4) of one part during a PLC job.</summary>
        public void SendBinResult(int bin)
        {
            m.Call("PVX_MOTION_SENDBINRESULT", () => Native.PVX_MOTION_SENDBINRESULT(new[] { bin }));
        }
    }

    /// <summary>The exports that do nothing or are not implemented, for completeness: each
    /// returns its status and throws nothing.</summary>
    public sealed class LegacyGroup
    {
        internal LegacyGroup()
        {
        }

        public int MotionStartupEx() { return Native.PVX_MOTION_STARTUP_EX(0, false); }
        public int GetAccelerationR() { return Native.PVX_MOTION_GET_ACCELERATION_R(IntPtr.Zero); }
        public int GetAccelerationXyz() { return Native.PVX_MOTION_GET_ACCELERATION_XYZ(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int GetDeadband() { return Native.PVX_MOTION_GET_DEADBAND(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int GetPositionR() { return Native.PVX_MOTION_GET_POSITION_R(0, IntPtr.Zero, IntPtr.Zero); }
        public int GetRefreshDeadband() { return Native.PVX_MOTION_GET_REFRESH_DEADBAND(IntPtr.Zero); }
        public int GetSpeedR() { return Native.PVX_MOTION_GET_SPEED_R(IntPtr.Zero); }
        public int SetAccelerationR() { return Native.PVX_MOTION_SET_ACCELERATION_R(0); }
        public int SetAccelerationXyz() { return Native.PVX_MOTION_SET_ACCELERATION_XYZ(0, 0, 0); }
        public int SetPlanScan() { return Native.PVX_MOTION_SET_PLAN_SCAN(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int SetPositionR() { return Native.PVX_MOTION_SET_POSITION_R(0, 0, 0, false); }
        public int SetPositionXyzCache() { return Native.PVX_MOTION_SET_POSITION_XYZ_CACHE(0, 0, 0, IntPtr.Zero); }
        public int SetSpeedR() { return Native.PVX_MOTION_SET_SPEED_R(0); }
        public int GetLampState() { return Native.PVX_ILLUMINATION_GET_LAMP_STATE(0, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int GetLampStateAll() { return Native.PVX_ILLUMINATION_GET_LAMP_STATE_ALL(0, 0, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int SetLampState() { return Native.PVX_ILLUMINATION_SET_LAMP_STATE(0, IntPtr.Zero, IntPtr.Zero, 0, 0, false); }
        public int ProbeShutdown() { return Native.PVX_TP_SHUTDOWN(); }
        public int ProbeEnable() { return Native.PVX_TP_ENABLE(false); }
        public int GetActiveProbe() { return Native.PVX_TP_GETACTIVEPROBE(IntPtr.Zero); }
        public int GetTipOffset() { return Native.PVX_TP_GETTIPOFFSET(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); }
        public int IsMeasuring() { return Native.PVX_TP_ISMEASURING(IntPtr.Zero); }
        public int SetActiveProbe() { return Native.PVX_TP_SETACTIVEPROBE(0); }
        public int SetTipOffset() { return Native.PVX_TP_SETTIPOFFSET(0, 0, 0); }
    }
}
