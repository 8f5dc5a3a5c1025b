// A short session in C#: start with homing, move, light a ring, probe a point, shut down.
// Build: mcs -r:PVX.Net.dll Session.cs (PVX.Net.dll from the package's lib/net461)
// Run against the virtual machine: the environment pvx-sim prints (PVX_BASE_DIR, ...).
using System;
using Pvx;

static class Session
{
    static int Main()
    {
        try
        {
            using (var machine = new Machine())
            {
                machine.Error += (s, e) => Console.Error.WriteLine("error: " + e);
                machine.Motion.Start(true);
                machine.Lamps.Start();
                machine.Probe.Start();
                machine.Motion.MoveTo(10, 20, 5);
                Console.WriteLine("at " + machine.Motion.Position + " mm");
                machine.Lamps.SetRing(2, 0.5);
                Console.WriteLine("ring 2 lit");
                machine.Probe.SetupMeasurePoint(new Position(15, 20, 10), new Position(15, 20, -5), 20, 5, 1);
                var touch = machine.Probe.MeasureAsync();
                if (!touch.Wait(15000)) throw new TimeoutException("no probe touch");
                Console.WriteLine("probe touched at " + touch.Result.Latched + " mm");
            }
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("session failed: " + e.Message);
            return 1;
        }
        Console.WriteLine("session done");
        return 0;
    }
}
