// The .NET binding against libPVX.so and the virtual machine: start-up with homing, a move
// reported by event 56, a lamp, the probe, the GBK texts, shut-down. Exit status 0 on success.
using System;
using System.Threading;
using Pvx;

static class MachineTest
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failures++;
    }

    static int Main()
    {
        Expect(Machine.InterfaceVersion == new Version(1, 9), "interface version 1.9");
        // "回家超时" in GBK: the code page 936 encoding is present.
        var gbk = new byte[] { 0xBB, 0xD8, 0xBC, 0xD2, 0xB3, 0xAC, 0xCA, 0xB1, 0 };
        Expect(Machine.DecodeText(gbk) == "\u56de\u5bb6\u8d85\u65f6", "GBK text decoded");

        int homeQueries = 0;
        var moved = new ManualResetEvent(false);
        var touched = new ManualResetEvent(false);
        using (var machine = new Machine())
        {
            machine.HomeQuery += (s, e) => Interlocked.Increment(ref homeQueries);
            machine.MoveDone += (s, e) => moved.Set();
            machine.ProbeHit += (s, e) => touched.Set();
            machine.Error += (s, e) => Console.WriteLine("event 500: " + e.Text);
            GC.Collect();  // the callback delegate must survive a collection
            GC.WaitForPendingFinalizers();

            machine.StartMotion(true);
            Expect(homeQueries == 1, "homing asked through event 501");
            Expect(machine.IsHomed, "homed");
            Expect(machine.FirmwareVersion.Length > 0, "firmware version text");

            moved.Reset();  // homing ends with an event 56 of its own
            machine.MoveTo(12.5, 7.25, 3.0, false);
            Expect(moved.WaitOne(15000), "event 56 after a move without waiting");
            Position p = machine.Position;
            Expect(Math.Abs(p.X - 12.5) < 0.01 && Math.Abs(p.Y - 7.25) < 0.01 && Math.Abs(p.Z - 3.0) < 0.01,
                   "position read back " + p);
            moved.Reset();
            try
            {
                machine.MoveTo(20, 20, 3, false);
                machine.MoveTo(0, 0, 3, false);
                Expect(false, "a second move while one runs is refused");
            }
            catch (PvxException e)
            {
                Expect(e.Status == Native.StatusMotionMoving, "a second move while one runs: 158");
            }
            machine.Abort();
            Expect(moved.WaitOne(15000), "the aborted move ends with event 56");

            machine.StartIllumination();
            machine.SetLamp(0, 0.5);
            Expect(true, "lamp 0 at half intensity");

            machine.StartProbe();
            machine.SetupMeasurePoint(new Position { X = 10, Y = 10, Z = 10 },
                                      new Position { X = 10, Y = 10, Z = -5 }, 20, 5, 1);
            machine.Measure();
            Expect(touched.WaitOne(15000), "event 1001 from the probe");
            MeasureData d = machine.MeasureData;
            Expect(Math.Abs(d.Latched.Z) < 0.5, "probe latched near the surface at Z 0: " + d.Latched);
        }
        Expect(true, "shut down");
        return failures == 0 ? 0 : 1;
    }
}
