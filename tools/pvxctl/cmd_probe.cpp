// pvxctl: the probe command.
#include <cmath>

#include "cmd_common.h"

namespace pvxctl {
namespace {

// A probed point in the shape of every position; the probe gives no fourth axis.
Json PointJson(const double* xyz) {
    Position p;
    p.x = xyz[0];
    p.y = xyz[1];
    p.z = xyz[2];
    // NaN marks the fourth axis as having no value, where a 0 would read as a real position.
    p.a = std::nan("");
    return PositionJson(p);
}

}  // namespace

int CmdProbe(Session& s, const Args& a, bool) {
    // The first three numbers are the start point, the last three the target.
    double v[6];
    if (a.pos.size() != 6) return Usage(s, a, "needs a start point and a target point (6 numbers)");
    for (size_t i = 0; i < 6; ++i)
        if (!ToDouble(a.pos[i], &v[i])) return Usage(s, a, "not a number: " + a.pos[i]);
    // Defaults for options that are not given. The checks below run only for options that are
    // present, so these values stand otherwise.
    double approach = 20, touch = 5, retract = 1;
    int32_t timeout = 5000;
    if ((a.Has("--approach") && !ToDouble(a.Get("--approach"), &approach)) ||
        (a.Has("--touch") && !ToDouble(a.Get("--touch"), &touch)) ||
        (a.Has("--retract") && !ToDouble(a.Get("--retract"), &retract)) ||
        (a.Has("--timeout") &&
         (!ToInt(a.Get("--timeout"), &timeout) || timeout < 0 || timeout > 600000)))
        return Usage(s, a, "bad option value");
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    // Taken before the measurement is set up and started, so that a touch arriving before
    // WaitEvent begins is still found among the events from here on.
    const size_t from = s.EventCount();
    int32_t rc =
        lib.PVX_TP_SETUPMEASUREPOINT(v[0], v[1], v[2], v[3], v[4], v[5], approach, touch, retract);
    if (rc != 0) return Report(s, "probe", rc, "measure point refused");
    // A zero result says only that the measurement was accepted; the touch itself is learned from
    // the event awaited below.
    rc = lib.PVX_TP_DOMEASURE(false);
    if (rc != 0) return Report(s, "probe", rc, "measurement refused");
    bool touched = false;
    {
        // The block ends the progress display before the result is printed.
        Progress progress(s.out(), s.options().progress, "probe", "approach and touch",
                          PositionSampler(s));
        touched = s.WaitEvent(PVX_EVENT_PROBE_HIT, from, timeout);
    }
    if (!touched) {
        // The probe may still be travelling toward the target when the time runs out, so motion is
        // aborted before anything is reported.
        lib.PVX_MOTION_ABORT_MOTION();
        if (s.out().json()) {
            s.out().Line(
                Json().Add("command", "probe").Add("ok", false).Add("touched", false).Str());
        } else {
            s.out().Line(Format("probe: no touch within %d ms; motion aborted", timeout));
        }
        s.out().Error("probe: no touch reported");
        return kExitFailed;
    }
    double d[6] = {};
    // The first three values are the latched point, the last three the position when the touch was
    // complete, hence d + 3 for the second JSON point.
    lib.PVX_TP_GETMEASUREDATA(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "probe")
                         .Add("ok", true)
                         .Add("touched", true)
                         .Add("latched", PointJson(d))
                         .Add("at_touch", PointJson(d + 3))
                         .Str());
    } else {
        s.out().Line(
            Format("probe: touched; latched X %.3f Y %.3f Z %.3f; at touch complete "
                   "X %.3f Y %.3f Z %.3f",
                   d[0], d[1], d[2], d[3], d[4], d[5]));
    }
    return kExitOk;
}

}  // namespace pvxctl
