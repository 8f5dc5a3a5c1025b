// The .NET binding against libPVX.so and the virtual machine: start-up with homing, moves
// (waited, without waiting, refused, aborted, async and cancelled), events on a host's
// SynchronizationContext, lamps, the probe, an unplug with its error kind, shut-down, and the
// coverage of the 93 exports. Arguments: the export list (src/PVX.def) and the virtual
// machine's control pipe. Exit status 0 on success.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Threading;
using System.Threading.Tasks;
using Pvx;

static class MachineTest
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failures++;
    }

    static bool Near(Position p, double x, double y, double z)
    {
        return Math.Abs(p.X - x) < 0.01 && Math.Abs(p.Y - y) < 0.01 && Math.Abs(p.Z - z) < 0.01;
    }

    // A host's context: posted callbacks run one by one on its own thread, as on a UI thread.
    sealed class QueueContext : SynchronizationContext, IDisposable
    {
        readonly BlockingCollection<Action> work = new BlockingCollection<Action>();
        public readonly Thread Thread;

        public QueueContext()
        {
            Thread = new Thread(() =>
            {
                SetSynchronizationContext(this);
                foreach (var a in work.GetConsumingEnumerable()) a();
            });
            Thread.IsBackground = true;
            Thread.Start();
        }

        public override void Post(SendOrPostCallback d, object state)
        {
            work.Add(() => d(state));
        }

        public void Dispose()
        {
            work.CompleteAdding();
            Thread.Join(5000);
        }
    }

    static int Main(string[] args)
    {
        string exportList = args[0], control = args[1];
        Expect(Machine.InterfaceVersion == new Version(1, 9), "interface version 1.9");
        // "回家超时" in GBK: the code page 936 encoding is present.
        var gbk = new byte[] { 0xBB, 0xD8, 0xBC, 0xD2, 0xB3, 0xAC, 0xCA, 0xB1, 0 };
        Expect(Machine.DecodeText(gbk) == "\u56de\u5bb6\u8d85\u65f6", "GBK text decoded");
        Expect(ErrorCatalogue.KindOf("\u56de\u5bb6\u8d85\u65f6") == ErrorKind.HomeTimeout, "homing time-out text has its kind");
        Expect(ErrorCatalogue.KindOf("1\u30012\u3001\u8f74\u56de\u5bb6\u5931\u8d25!") == ErrorKind.HomeAxesFailed,
               "a homing failure with its axes has its kind");
        Expect(ErrorCatalogue.KindOf((int)EventCode.SafetyInput, 3, 0, "", 1) == ErrorKind.SafetyTripped,
               "event 9 with state 1: safety tripped");
        Coverage(exportList);

        int homeQueries = 0;
        var moves = new BlockingCollection<MoveDoneEventArgs>();
        var errors = new BlockingCollection<MachineErrorEventArgs>();
        using (var machine = new Machine())
        {
            machine.HomeQuery += (s, e) => Interlocked.Increment(ref homeQueries);
            machine.MoveDone += (s, e) => moves.Add(e);
            machine.Error += (s, e) => errors.Add(e);
            GC.Collect();  // the callback delegate must survive a collection
            GC.WaitForPendingFinalizers();

            machine.Motion.Start(true);
            machine.Lamps.Start();
            machine.Probe.Start();
            Expect(homeQueries == 1, "homing asked through event 501");
            Expect(machine.Motion.IsHomed, "homed");
            Expect(machine.Motion.FirmwareVersion.Length > 0, "firmware version text");
            Expect(machine.MachineInfo == 3, "machine information 3");
            MoveDoneEventArgs done;
            while (moves.TryTake(out done)) { }  // homing ends with an event 56 of its own

            machine.Motion.MoveTo(12.5, 7.25, 3.0);
            Expect(Near(machine.Motion.Position, 12.5, 7.25, 3.0), "waited move: " + machine.Motion.Position);
            while (moves.TryTake(out done)) { }
            machine.Motion.MoveTo(40, 30, 5, false);
            Expect(moves.TryTake(out done, 15000) && done.Result == MoveResult.Completed && done.Error == null,
                   "event 56 with its result after a move without waiting");
            Expect(Near(machine.Motion.Position, 40, 30, 5), "position read back " + machine.Motion.Position);

            machine.Motion.MoveTo(200, 150, 20, false);
            try
            {
                machine.Motion.MoveTo(0, 0, 3, true);
                Expect(false, "a second move while one runs is refused");
            }
            catch (PvxException e)
            {
                Expect(e.Status == (int)Status.MotionMoving && e.Export == "PVX_MOTION_SET_POSITION_XYZ",
                       "a second move while one runs: 158 from " + e.Export);
                Expect(e.Kind == ErrorKind.MotionMoving && e.EnglishText.Length > 0 && e.Message.Contains(e.EnglishText),
                       "refusal explained: " + e.Message);
            }
            machine.Motion.Abort();
            Expect(moves.TryTake(out done, 15000) && done.Result == MoveResult.Aborted, "the aborted move ends with event 56: Aborted");

            try
            {
                machine.Motion.Jog(Axis.X, 5.0);
                Expect(false, "jog fraction 5 is refused");
            }
            catch (PvxException e)
            {
                Expect(e.Status == 1 && e.Export == "PVX_MOTION_JOG" && e.Kind == ErrorKind.JogRefused,
                       "jog fraction 5 refused: " + e.Message);
            }

            Task<MoveDoneEventArgs> move = machine.Motion.MoveToAsync(30, 20, 2);
            Expect(move.Wait(15000) && move.Result.Result == MoveResult.Completed, "MoveToAsync completes");
            while (moves.TryTake(out done)) { }
            using (var cancel = new CancellationTokenSource())
            {
                move = machine.Motion.MoveToAsync(300, 200, 20, cancel.Token);
                Thread.Sleep(50);
                cancel.Cancel();
                bool cancelled = false;
                try
                {
                    move.Wait(15000);
                }
                catch (AggregateException e)
                {
                    cancelled = e.InnerException is OperationCanceledException;
                }
                Expect(cancelled && move.IsCanceled, "cancelling MoveToAsync cancels the task");
                Expect(moves.TryTake(out done, 5000) && done.Result == MoveResult.Aborted, "and aborts the move");
                Expect(!Near(machine.Motion.Position, 300, 200, 20), "short of its target: " + machine.Motion.Position);
            }

            using (var context = new QueueContext())
            {
                int raisedOn = -1;
                var posted = new ManualResetEvent(false);
                EventHandler<MoveDoneEventArgs> onContext = (s, e) =>
                {
                    raisedOn = Thread.CurrentThread.ManagedThreadId;
                    posted.Set();
                };
                machine.EventContext = context;
                machine.MoveDone += onContext;
                machine.Motion.MoveTo(10, 10, 1, false);
                Expect(posted.WaitOne(15000) && raisedOn == context.Thread.ManagedThreadId,
                       "MoveDone raised on the host's SynchronizationContext");
                machine.MoveDone -= onContext;
                machine.EventContext = null;
            }

            machine.Lamps.SetLamp(0, 0.5);
            machine.Lamps.SetRing(3, 0.25);
            try
            {
                machine.Lamps.SetRing(7, 0.5);
                Expect(false, "ring 7 is refused");
            }
            catch (ArgumentOutOfRangeException)
            {
                Expect(true, "ring 7 is refused");
            }

            machine.Probe.SetupMeasurePoint(new Position(10, 10, 10), new Position(10, 10, -5), 20, 5, 1);
            Task<MeasureData> measured = machine.Probe.MeasureAsync();
            Expect(measured.Wait(15000), "the probe touched");
            if (measured.IsCompleted)
                Expect(Math.Abs(measured.Result.Latched.Z) < 0.5, "probe latched near the surface at Z 0: " + measured.Result.Latched);

            int status = machine.Legacy.GetDeadband();
            Expect(status == (int)Status.NotImplemented, "a not implemented export answers -1");

            MachineErrorEventArgs error;
            while (errors.TryTake(out error)) { }
            SimCommand(control, "unplug");
            Expect(errors.TryTake(out error, 15000) && error.Kind == ErrorKind.ControllerDisconnected,
                   "unplug: " + (error == null ? "no event 500" : error.ToString()));
            if (error != null)
            {
                Expect(error.Identifier == "PVX_ERR_CONTROLLER_DISCONNECTED" && error.EnglishText.Length > 0 &&
                       error.Remedy.Length > 0 && error.Text == ErrorCatalogue.Text(error.Kind),
                       "its identifier, English text, remedy and original text");
                Expect(machine.LastError == error, "the last error event");
            }
        }
        Expect(true, "shut down");
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    // One line to the virtual machine's control pipe.
    static void SimCommand(string pipe, string line)
    {
        using (var f = new FileStream(pipe, FileMode.Open, FileAccess.Write))
        {
            byte[] bytes = System.Text.Encoding.ASCII.GetBytes(line + "\n");
            f.Write(bytes, 0, bytes.Length);
        }
    }

    // Every export in the export list is called by the assembly outside Native: the calls
    // are read from the IL of every method (lambdas and async state machines included).
    static void Coverage(string exportList)
    {
        var exports = File.ReadAllText(exportList).Split((char[])null, StringSplitOptions.RemoveEmptyEntries)
                          .Where(w => w.StartsWith("PVX_")).ToList();
        Expect(exports.Count == 93, "93 names in the export list");
        Assembly assembly = typeof(Machine).Assembly;
        var declared = new HashSet<string>(typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                                                         .Select(m => m.Name));
        Expect(exports.All(declared.Contains), "Native declares every export");
        var called = new HashSet<string>();
        const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance |
                                 BindingFlags.Static | BindingFlags.DeclaredOnly;
        foreach (Type type in assembly.GetTypes())
        {
            if (type == typeof(Native)) continue;
            var methods = type.GetMethods(all).Cast<MethodBase>().Concat(type.GetConstructors(all));
            foreach (MethodBase method in methods)
            {
                MethodBody body = method.GetMethodBody();
                if (body == null) continue;
                byte[] il = body.GetILAsByteArray();
                for (int i = 0; i + 4 < il.Length; i++)
                {
                    // call <token> and ldftn <token> (a method group passed as a delegate)
                    bool ldftn = il[i] == 0xFE && il[i + 1] == 0x06 && i + 5 < il.Length;
                    if (il[i] != 0x28 && !ldftn) continue;
                    int at = ldftn ? i + 2 : i + 1;
                    int token = BitConverter.ToInt32(il, at);
                    try
                    {
                        MethodBase target = type.Module.ResolveMethod(token,
                            type.IsGenericType ? type.GetGenericArguments() : null,
                            method.IsGenericMethod ? method.GetGenericArguments() : null);
                        if (target.DeclaringType == typeof(Native)) called.Add(target.Name);
                    }
                    catch (ArgumentException)
                    {
                        // not a method token: an operand byte that looked like an opcode
                    }
                }
            }
        }
        var missing = exports.Where(e => !called.Contains(e)).ToList();
        Expect(missing.Count == 0, "Machine covers the 93 exports" +
               (missing.Count == 0 ? "" : "; missing: " + string.Join(", ", missing)));
    }
}
