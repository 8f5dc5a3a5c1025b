// Starts the machine with homing, moves, lights a lamp and shuts down.
//   mcs -out:sample.exe bindings/dotnet/*.cs bindings/dotnet/sample/Sample.cs
//   PVX_BASE_DIR=... PVX_COM_DIR=... LD_LIBRARY_PATH=<folder of libPVX.so> mono sample.exe
using System;
using System.Threading;
using Pvx;

static class Sample
{
    static int Main()
    {
        Console.WriteLine("PVX interface " + Machine.InterfaceVersion);
        using (var machine = new Machine())
        {
            var moved = new ManualResetEvent(false);
            machine.Error += (s, e) => Console.WriteLine("error: " + e.Text);
            machine.HomeQuery += (s, e) => Console.WriteLine("homing");
            machine.MoveDone += (s, e) => moved.Set();
            try
            {
                machine.StartMotion(true);
                machine.StartIllumination();
                machine.MoveTo(10, 20, 5, false);
                if (!moved.WaitOne(15000)) Console.WriteLine("no end of move reported");
                Console.WriteLine("at " + machine.Position);
                machine.SetLamp(0, 0.5);
            }
            catch (PvxException e)
            {
                Console.WriteLine(e.Message);
                return 1;
            }
        }
        return 0;
    }
}
