// pvxctl: I/O and jobs: dio, scan, glue.
#include "cmd_common.h"
#include "runfile.h"

namespace pvxctl {

// Reads or sets one I/O word. The arguments are checked in full before the machine is started; get
// accepts four selectors, while set passes any two numbers on to the library.
int CmdDio(Session& s, const Args& a, bool) {
    int32_t sel = 0, value = -1;
    const std::string what = a.pos.empty() ? "" : a.pos[0];
    if (what == "get" && (a.pos.size() != 2 || !ToInt(a.pos[1], &sel) ||
                          (sel != 2 && sel != 3 && sel != 7 && sel != 258)))
        return Usage(s, a, "get needs a SELECTOR 2, 3, 7 or 258");
    if (what == "set" && (a.pos.size() != 3 || !ToInt(a.pos[1], &sel) || !ToInt(a.pos[2], &value)))
        return Usage(s, a, "set needs a SELECTOR and a VALUE (numbers)");
    if (what != "get" && what != "set")
        return Usage(s, a, "needs get SELECTOR or set SELECTOR VALUE");
    if (what == "get") {
        if (int rc = EnsureStarted(s)) return rc;
        const int32_t rc = s.lib().PVX_MOTION_GET_DIO(sel, &value);
        if (s.out().json()) {
            Json j;
            j.Add("command", "dio").Add("ok", rc == 0).Add("selector", sel);
            // value was set to -1 before the call, so a negative one means that nothing was read.
            // JSON then leaves the key out, and text says so in words.
            if (value >= 0) j.Add("value", value);
            s.out().Line(j.Str());
        } else if (value >= 0) {
            s.out().Line(Format("dio %d = 0x%04X (%d)", sel, value, value));
        } else {
            s.out().Line(Format("dio %d: no value (no status reply)", sel));
        }
        return rc == 0 ? kExitOk : kExitFailed;
    }
    // Started runs the lambda only after a successful start and otherwise returns the start's exit
    // code. The lambda runs before CmdDio returns, so capturing by reference is fine.
    return Started(s, [&] {
        return Report(s, "dio", s.lib().PVX_MOTION_SET_DIO(sel, value),
                      Format("output %d set to 0x%X", sel, value));
    });
}

int CmdScan(Session& s, const Args& a, bool) {
    if (a.pos.size() != 1) return Usage(s, a, "needs a scan file");
    std::string text, err;
    ScanRun run;
    // The order matters: parsing needs the text that was read, and err holds the message of
    // whichever step failed. A bad file is thus reported before the machine is started.
    if (!ReadTextFile(s.ResolvePath(a.pos[0]), &text, &err) || !ParseScanRun(text, &run, &err)) {
        s.out().Error("scan: " + a.pos[0] + ": " + err);
        return kExitUsage;
    }
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    int32_t rc = 0;
    if (run.hasTrigger) {
        // The first argument is the number of groups of eight levels: 24 levels give 3.
        rc |= lib.PVX_MOTION_SET_TRIGGERLIGHT(static_cast<int32_t>(run.levels.size() / 8),
                                              run.trigger[0], run.trigger[1], run.trigger[2],
                                              run.levels.data());
    }
    if (run.hasStart) rc |= lib.PVX_MOTION_DCC_PPStartPoint(run.start);
    rc |= lib.PVX_MOTION_DCC_SCAN_SET_DATA(
        run.axisMask, run.mode, static_cast<int32_t>(run.values.size()), run.values.data());
    rc |= lib.PVX_MOTION_DCC_SCAN_START();
    // Waits only after a fully accepted start. A waitMs of 0 must skip Pause, which would
    // otherwise wait until Ctrl-C.
    if (rc == 0 && run.waitMs > 0) {
        Progress progress(s.out(), s.options().progress, "scan", "scanning", PositionSampler(s));
        // Ctrl-C ends only this wait; the stop below is still sent if the run asks for it.
        Pause(run.waitMs);
    }
    if (rc == 0 && run.stop) rc |= lib.PVX_MOTION_DCC_SCAN_STOP();
    return Report(s, "scan", rc,
                  Format("%s scan, mode %d, %zu value(s) started%s", AxisName(run.axisMask),
                         run.mode, run.values.size(), run.stop ? " and stopped" : ""));
}

// Loads the program, then the optional trigger points, then starts the run and waits for its end
// event. A refusal at any step ends the command before the next stage, with the status in the
// report.
int CmdGlue(Session& s, const Args& a, bool) {
    if (a.pos.size() != 1) return Usage(s, a, "needs a glue file");
    std::string text, err;
    GlueRun run;
    if (!ReadTextFile(s.ResolvePath(a.pos[0]), &text, &err) || !ParseGlueRun(text, &run, &err)) {
        s.out().Error("glue: " + a.pos[0] + ": " + err);
        return kExitUsage;
    }
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    int32_t rc = lib.PVX_MOTION_GLUE_DISPENSER(run.segmentTypes.data(), run.arcDirections.data(),
                                               run.points.data(),
                                               static_cast<int32_t>(run.segmentTypes.size()));
    // Trigger points are optional; without them the call is left out instead of being made with a
    // count of 0.
    if (!run.ppsTypes.empty()) {
        rc |= lib.PVX_MOTION_GLUE_PPSPNTS(run.ppsTypes.data(), run.ppsPoints.data(), nullptr,
                                          run.ppsDelays.data(), run.ppsLevels.data(),
                                          static_cast<int32_t>(run.ppsTypes.size()));
    }
    if (rc != 0) return Report(s, "glue", rc, "program refused");
    // The mark is taken before the start, so that a done event arriving before WaitEvent is called
    // still counts.
    const size_t from = s.EventCount();
    rc = lib.PVX_MOTION_GLUE_DISPENSERSTART(run.start[0], run.start[1], run.start[2]);
    if (rc != 0) return Report(s, "glue", rc, "start refused");
    bool ended = false;
    {
        // The inner block ends the progress display before the result line is printed.
        Progress progress(s.out(), s.options().progress, "glue", "dispensing", PositionSampler(s));
        ended = s.WaitEvent(PVX_EVENT_GLUE_DONE, from, run.timeoutMs);
    }
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "glue")
                         .Add("ok", ended)
                         .Add("segments", static_cast<int64_t>(run.segmentTypes.size()))
                         .Add("trigger_points", static_cast<int64_t>(run.ppsTypes.size()))
                         .Add("ended", ended)
                         .Str());
    } else {
        s.out().Line(Format("glue: %zu segment(s), %zu trigger point(s); run %s",
                            run.segmentTypes.size(), run.ppsTypes.size(),
                            ended ? "ended" : "end not reported in time"));
    }
    // A run whose end is not reported within timeoutMs gives kExitFailed, although its start was
    // accepted.
    return ended ? kExitOk : kExitFailed;
}

}  // namespace pvxctl
