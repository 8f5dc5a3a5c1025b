/*
 * Stores a measure point, then runs a probing move from it through the motion object: an approach
 * to the start, a direction for each axis, and a jog that ends on its own after this code has
 * returned. Each call loads the motion pointer once and works on that object throughout.
 * SetupMeasurePoint has to come before DoMeasure, which reads the stored point; the touch
 * positions are later fetched from the motion object's probe watcher, not kept here.
 */
#include "probe/touch_probe.h"

#include <cmath>

#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

// Host speed handed to the XYZ speed setting: unchanged when SPEEDTYPE is 1, else divided
// by X's resolution times 50.
double ConvertSpeed(const Motion& m, double speed) {
    if (m.Config()->hostSpeedsInMm == 1) return speed;
    // DoMeasure checks X's resolution before it calls this, so the divisor is usable.
    return speed / (m.Settings().Resolution(1) * 50.0);
}

}  // namespace

TouchProbe::TouchProbe() = default;
TouchProbe::~TouchProbe() = default;

int32_t TouchProbe::ProbeDirection(double start, double target, double resolution) {
    double d = target - start;
    // With a resolution of 0.01 the band is 0.03: a target 0.05 above the start gives 1, one 0.02
    // above gives 0.
    if (d > 3.0 * resolution) return 1;
    if (d < -3.0 * resolution) return 2;
    return 0;
}

int32_t TouchProbe::SetupMeasurePoint(double sx, double sy, double sz, double tx, double ty,
                                      double tz, double approachSpeed, double touchSpeed,
                                      double retract) {
    if (motion_.load() == nullptr) return -1;
    // All nine values are checked before any is stored, so a refused call leaves the previous
    // point whole.
    const double all[9] = {sx, sy, sz, tx, ty, tz, approachSpeed, touchSpeed, retract};
    for (double v : all) {
        if (!std::isfinite(v)) return PVX_STATUS_FAILED;
    }
    point_.start[0] = sx;
    point_.start[1] = sy;
    point_.start[2] = sz;
    point_.target[0] = tx;
    point_.target[1] = ty;
    point_.target[2] = tz;
    point_.approachSpeed = approachSpeed;
    point_.touchSpeed = touchSpeed;
    point_.retractDistance = retract;
    return PVX_STATUS_OK;
}

int32_t TouchProbe::DoMeasure(bool) {
    Motion* m = motion_.load();
    if (m == nullptr) return -1;
    // The probing speed is always in X units; refuse before any move when it cannot be.
    const double res1 = m->Settings().Resolution(1);
    int32_t probeSpeed = 0;
    // A touch speed of 100 at resolution 0.5 gives 100 / 25 = 4.
    if (!UsableResolution(res1) || !TruncToInt32(point_.touchSpeed / (res1 * 50.0), &probeSpeed)) {
        PVX_MLOG("[DoMeasure] Invalid resolution or touch speed\n");
        return PVX_STATUS_FAILED;
    }

    double nowSpeed = 0.0;
    SpeedSettings& speeds = m->Speeds();
    speeds.GetSpeedXyz(1, &nowSpeed);
    speeds.SetSpeedXyz(ConvertSpeed(*m, point_.approachSpeed));
    const double* start = point_.start;
    int32_t result = m->Positions().SetPositionXyz(start[0], start[1], start[2], 1);
    // A failed approach skips the jog, and its code is returned after the speed is put back.
    if (result == 0) {
        speeds.SetSpeedXyz(ConvertSpeed(*m, point_.touchSpeed));
        Jogging& jogs = m->Jogs();
        // Axes count from 1 but the arrays from 0, so axis 3 reads element 2.
        for (int a = 1; a <= 3; ++a) {
            jogs.SetProbeDirection(
                a, ProbeDirection(start[a - 1], point_.target[a - 1], m->Settings().Resolution(a)));
        }
        m->Settings().SetProbeReturnDistance(point_.retractDistance);
        jogs.SetProbeSpeed(probeSpeed);
        result = jogs.ProbeJog(1, 0.1);
    }
    speeds.SetSpeedXyz(nowSpeed);
    return result;
}

int32_t TouchProbe::GetMeasureData(double* a, double* b, double* c, double* d, double* e,
                                   double* f) {
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr || e == nullptr ||
        f == nullptr) {
        return PVX_STATUS_FAILED;
    }
    Motion* m = motion_.load();
    // Without a motion object the outputs keep their old values.
    if (m == nullptr) return PVX_STATUS_OK;
    const ProbePositions p = m->ProbeWatcher().Positions();
    *a = p.latched[0];
    *b = p.latched[1];
    *c = p.latched[2];
    *d = p.hit[0];
    *e = p.hit[1];
    *f = p.hit[2];
    return PVX_STATUS_OK;
}

int32_t TouchProbe::SetManualTouchData(double distance) {
    Motion* m = motion_.load();
    if (m == nullptr) return PVX_STATUS_OK;
    const double res1 = m->Settings().Resolution(1);
    int32_t n = 0;
    // The sign is dropped for the count only: -2.5 at resolution 0.5 sends 5, while the stored
    // distance stays -2.5.
    if (!std::isfinite(distance) || !UsableResolution(res1) ||
        !TruncToInt32(std::fabs(distance / res1), &n)) {
        PVX_MLOG("[SetManualTouchData] Invalid distance or resolution\n");
        return PVX_STATUS_FAILED;
    }
    manualTouchDistance_ = distance;
    m->SendManualTouchData(n);
    return PVX_STATUS_OK;
}

}  // namespace pvx
