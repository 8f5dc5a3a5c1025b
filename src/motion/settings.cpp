// Speed, acceleration and resolution settings (stored for the next frames built), and abort.
// Refused with 1, changing nothing: an invalid axis type, a host value that is not finite,
// whose controller units do not fit an int32 (1e300) or that is positive but below one unit
// (DBL_MIN), and a conversion that would divide by a resolution that is not a positive number.
#include "motion/settings.h"

#include <cmath>

#include "frames/job_frames.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

constexpr double kSpeedUnitsMax = 65000.0;
// Resolutions the host may set, mm per count: 1 nm keeps a 2 m travel inside int32 counts.
constexpr double kMinResolution = 1e-6;
constexpr double kMaxResolution = 1.0;

// value / divisor truncated into *units; false when it does not fit an int32, or when a
// positive value gives 0 units (too small to mean anything to the controller).
bool HostUnits(double value, double divisor, int32_t* units) {
    if (!TruncToInt32(value / divisor, units)) return false;
    return !(value > 0 && *units == 0);
}

bool HostResolution(double value) {
    return value >= kMinResolution && value <= kMaxResolution;
}

}  // namespace

MotionSettings& SpeedSettings::values() {
    return core_.Settings();
}

int32_t SpeedSettings::SetSpeedEx(int32_t axisType, double speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PVX_MLOG("[SetSpeedEx] In\n");
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n == 0) {
        PVX_MLOG("[SetSpeedEx] Out\n");
        return PVX_STATUS_FAILED;
    }
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetSpeedEx] Speed is not a number\n");
        PVX_MLOG("[SetSpeedEx] Out\n");
        return PVX_STATUS_FAILED;
    }
    const bool software = cfg->softwareSpeeds == 1;
    const bool common = software && cfg->servoAxes == 1;
    const int m = common ? 1 : n;
    const double res = values().Resolution(n);
    const bool convert = !software || cfg->hostSpeedsInMm == 1;
    if (convert && !UsableResolution(res)) {
        PVX_MLOG("[SetSpeedEx] Resolution is not usable\n");
        PVX_MLOG("[SetSpeedEx] Out\n");
        return PVX_STATUS_FAILED;
    }
    const double cap = cfg->hostSpeedsInMm == 1 ? res * 50 * kSpeedUnitsMax : kSpeedUnitsMax;
    // With one common speed the host's mm/s is first taken as a whole number.
    const double s = convert && common ? std::trunc(speed) : speed;
    int32_t units = 0;
    if (!HostUnits(s, convert ? res * 50 : 1.0, &units) || (speed > 0 && units == 0)) {
        PVX_MLOG("[SetSpeedEx] Speed = %f refused\n", speed);
        PVX_MLOG("[SetSpeedEx] Out\n");
        return PVX_STATUS_FAILED;
    }
    int32_t v;
    if (speed <= 0) {
        v = 0;
    } else if (speed >= cap) {
        v = static_cast<int32_t>(kSpeedUnitsMax);
    } else {
        v = units;
    }
    if (software && !common) PVX_MLOG("[SetSpeedEx] AxisNumber = %d,Speed = %f \n", n, speed);
    values().SetMoveDriveSpeed(m, v);
    if (software && !common) PVX_MLOG("[SetSpeedEx] AxisNumber = %d\n", n);
    PVX_MLOG("[SetSpeedEx] Out\n");
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetSpeedEx(int32_t axisType, double* speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (speed == nullptr) return PVX_STATUS_FAILED;
    PVX_MLOG("[GetSpeedEx] In\n");
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n != 0) {
        const int m = cfg->servoAxes == 1 ? 1 : n;
        const double units = values().MoveDriveSpeed(m);
        *speed = cfg->hostSpeedsInMm == 1 ? units * values().Resolution(m) * 50 : units;
    }
    PVX_MLOG("[GetSpeedEx] Out\n");
    return n != 0 ? 0 : 1;
}

int32_t SpeedSettings::SetSpeedXyz(double speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PVX_MLOG("[SetSpeedXyz] In\n");
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetSpeedXyz] Speed is not a number\n");
        PVX_MLOG("[SetSpeedXyz] Out\n");
        return PVX_STATUS_FAILED;
    }
    if (speed >= -1 && speed <= 0) {
        // A fraction of the focus jog speed.
        PVX_MLOG("[SetSpeedXyz] Speed = %f, m_Jog_Auto_Focus = %f\n", speed,
                 static_cast<double>(cfg->autoFocusSpeed));
        const int32_t v = SaturateToInt32(std::fabs(speed * cfg->autoFocusSpeed));
        values().SetFocusDriveSpeed(v);
        PVX_MLOG("[SetSpeedXyz] m_Jog_SpeedZ[3][4] = %f\n", static_cast<double>(v));
    } else {
        PVX_MLOG("[SetSpeedXyz] Speed = %f\n", speed);
        const double res1 = values().Resolution(1);
        if (!UsableResolution(res1)) {
            PVX_MLOG("[SetSpeedXyz] Resolution is not usable\n");
            PVX_MLOG("[SetSpeedXyz] Out\n");
            return PVX_STATUS_FAILED;
        }
        int32_t d = 0;
        if (!HostUnits(speed, cfg->hostSpeedsInMm == 1 ? res1 * 50 : 1.0, &d)) {
            PVX_MLOG("[SetSpeedXyz] Speed refused\n");
            PVX_MLOG("[SetSpeedXyz] Out\n");
            return PVX_STATUS_FAILED;
        }
        const double cap = 1000 / (res1 * 50);  // 1000 mm/s
        if (d > cap) d = SaturateToInt32(cap);
        if (d < 0) d = 0;
        values().SetMoveDriveSpeed(1, d);
    }
    PVX_MLOG("[SetSpeedXyz] Out\n");
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetSpeedXyz(int32_t axisType, double* speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (speed == nullptr) return PVX_STATUS_FAILED;
    PVX_MLOG("[GetSpeedXyz] In\n");
    const int n = AxisReadout::AxisConvertIndex(axisType);
    const double units = values().MoveDriveSpeed(n);
    *speed = cfg->hostSpeedsInMm == 1 ? units * values().Resolution(n) * 50 : units;
    PVX_MLOG("[GetSpeedXyz] Out\n");
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::SetFocusSpeed(double speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PVX_MLOG("[SetFocusSpeed] In\n");
    PVX_MLOG("[SetFocusSpeed] Speed = %f, m_Jog_Auto_Focus = %f\n", speed,
             static_cast<double>(cfg->autoFocusSpeed));
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetFocusSpeed] Speed is not a number\n");
        return PVX_STATUS_FAILED;
    }
    double divisor = 1.0;
    if (cfg->hostSpeedsInMm == 1) {
        const double res3 = values().Resolution(3);
        if (!UsableResolution(res3)) {
            PVX_MLOG("[SetFocusSpeed] Resolution is not usable\n");
            return PVX_STATUS_FAILED;
        }
        divisor = res3 * 50;
    }
    int32_t v = 0;
    if (!HostUnits(speed, divisor, &v)) {
        PVX_MLOG("[SetFocusSpeed] Speed refused\n");
        return PVX_STATUS_FAILED;
    }
    values().SetFocusDriveSpeed(v);
    PVX_MLOG("[SetFocusSpeed] m_Jog_SpeedZ[3][4] = %f\n", static_cast<double>(v));
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetFocusSpeed(double* speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (speed == nullptr) return PVX_STATUS_FAILED;
    PVX_MLOG("[GetFocusSpeed] In\n");
    const double units = values().FocusDriveSpeed();
    *speed = cfg->hostSpeedsInMm == 1 ? units * values().Resolution(3) * 50 : units;
    PVX_MLOG("[GetFocusSpeed] Out\n");
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::SetAccelerationEx(int32_t axisType, double acceleration) {
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n == 0 || !std::isfinite(acceleration)) return PVX_STATUS_FAILED;
    const double res = values().Resolution(n);
    int32_t units = 1;
    // A value at or below 0 stores 1 and needs no resolution, unless it is out of range.
    if (acceleration > 0 || UsableResolution(res)) {
        if (!UsableResolution(res) || !HostUnits(acceleration, res * 500, &units))
            return PVX_STATUS_FAILED;
    }
    values().SetMoveStartSpeed(n, acceleration <= 0 ? 1 : units);
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetAccelerationEx(int32_t axisType, double* acceleration) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (acceleration == nullptr) return PVX_STATUS_FAILED;
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n == 0) return PVX_STATUS_FAILED;
    const int m = cfg->servoAxes == 1 ? 1 : n;
    *acceleration = values().MoveStartSpeed(m) * values().Resolution(m) * 500;
    return PVX_STATUS_OK;
}

// The host passes resolutions in mm per count, the unit of SCALE_RESOLUTION_n, of every count
// conversion and of GetScaleResolution. Values outside 1e-6..1 mm per count (zero, negative,
// DBL_MIN, 1e300, not finite) are refused with 1 and nothing is stored (SetScaleResolution
// stores none of the three then); so is an invalid axis type.
int32_t SpeedSettings::SetScaleResolution(double x, double y, double z) {
    if (!HostResolution(x) || !HostResolution(y) || !HostResolution(z)) {
        PVX_MLOG("[SetScaleResolution] Resolution refused\n");
        return PVX_STATUS_FAILED;
    }
    values().SetResolution(1, x);
    values().SetResolution(2, y);
    values().SetResolution(3, z);
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::SetScaleResolutionEx(int32_t axisType, double value) {
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n == 0 || !HostResolution(value)) {
        PVX_MLOG("[SetScaleResolutionEx] Resolution refused\n");
        return PVX_STATUS_FAILED;
    }
    values().SetResolution(n, value);
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetScaleResolution(double* x, double* y, double* z) {
    if (x == nullptr || y == nullptr || z == nullptr) return PVX_STATUS_FAILED;
    *x = values().Resolution(1);
    *y = values().Resolution(2);
    *z = values().Resolution(3);
    return PVX_STATUS_OK;
}

int32_t SpeedSettings::GetScaleResolutionEx(int32_t axisType, double* value) {
    if (value == nullptr) return PVX_STATUS_FAILED;
    *value = values().Resolution(AxisReadout::AxisConvertIndex(axisType));
    return PVX_STATUS_OK;
}

int32_t Motion::AbortMotion() {
    const ConfigSnapshot cfg = Config();
    flags_.SetAbortRequested(true);
    flags_.CountAbort();
    PVX_MLOG("[AbortMotion] In\n");
    Send_Command(0, pvx::StopAllFrame(cfg->jogStopMode));
    platform::SleepMs(5);
    if (cfg->deviceType == 3) {
        Send_Command(0, AbortDeviceType3Frame());
        platform::SleepMs(5);
        workers_.StatusRequest().SetStateUnlessExit(kWorkerRunning);
        workers_.StatusRequest().Signal();
    }
    if (glue_.TakeDispensingStarted()) {
        Send_Command(0, GlueStopFrame());
        platform::SleepMs(5);
    }
    PVX_MLOG("[AbortMotion] Out\n");
    return PVX_STATUS_OK;
}

}  // namespace pvx
