// A host built from the PVX.Net package: starts with homing, moves without waiting and awaits
// the end, refuses a second move with its kind, lights a ring, shuts down.
using System;
using Pvx;

static class Program
{
    static int Main()
    {
        using (var machine = new Machine())
        {
            machine.Motion.Start(true);
            machine.Lamps.Start();
            var move = machine.Motion.MoveToAsync(20, 10, 2);
            try
            {
                machine.Motion.MoveTo(0, 0, 0);
                Console.WriteLine("FAIL a second move was not refused");
                return 1;
            }
            catch (PvxException e)
            {
                Console.WriteLine("refused: " + e.Kind + ": " + e.EnglishText);
                if (e.Kind != ErrorKind.MotionMoving) return 1;
            }
            if (!move.Wait(15000) || move.Result.Result != MoveResult.Completed) return 1;
            Console.WriteLine("at " + machine.Motion.Position);
            machine.Lamps.SetRing(1, 0.75);
        }
        Console.WriteLine("package consumer OK");
        return 0;
    }
}
