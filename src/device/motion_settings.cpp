// Speed, acceleration and resolution settings (stored for the next frames built), and abort.
// Speeds are kept in controller units: counts per 20 ms = mm/s / (resolution * 50); the
// acceleration goes into the start-speed member as mm/s^2 / (resolution * 500).
// Host values that are not finite are refused with 1 and change nothing; so is a conversion
// that would divide by a resolution that is not a positive number.
#include <cmath>

#include "device/motion.h"
#include "log/log_file.h"
#include "platform/clock.h"

namespace pvx {

namespace {

// Upper bound of a stored drive speed; at 0.0004 mm per count it equals 65000 * 0.0004 * 50 = 1300
// mm/s.
constexpr double kSpeedUnitsMax = 65000.0;

}  // namespace

// Works in a fixed order: resolve the axis, refuse bad input, clamp, convert, then store once, so
// a refusal leaves the old speed in place. The axis is checked first, so an unknown axis type
// returns 0 even when the speed is not finite.
int32_t PVX_Motion::SetSpeedEx(int32_t axisType, double speed) {
    PVX_MLOG("[SetSpeedEx] In\n");
    const int n = AxisConvertIndex(axisType);
    if (n == 0) {
        PVX_MLOG("[SetSpeedEx] Out\n");
        return 0;
    }
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetSpeedEx] Speed is not a number\n");
        PVX_MLOG("[SetSpeedEx] Out\n");
        return 1;
    }
    const bool software = USE_SOFTWARE == 1;
    // One common speed lives in slot 1, whichever axis the host names; otherwise each axis has its
    // own slot.
    const bool common = software && SERVOMOTOR == 1;
    const int m = common ? 1 : n;
    const double res = LoadShared(m_Scale_Resolution[n]);
    const bool convert = !software || SPEEDTYPE == 1;
    // The resolution matters only when it is divided by, so an unusable one does not block a speed
    // that is stored as given.
    if (convert && !UsableResolution(res)) {
        PVX_MLOG("[SetSpeedEx] Resolution is not usable\n");
        PVX_MLOG("[SetSpeedEx] Out\n");
        return 1;
    }
    // The limit is in the host's unit, so it can be compared before converting. With SPEEDTYPE 1
    // and 0.0004 mm per count it is 1300, and a speed of 1300 or more stores 65000.
    const double cap = SPEEDTYPE == 1 ? res * 50 * kSpeedUnitsMax : kSpeedUnitsMax;
    int32_t v;
    if (speed <= 0) {
        v = 0;
    } else if (speed >= cap) {
        v = static_cast<int32_t>(kSpeedUnitsMax);
    } else if (convert) {
        // With one common speed the host's mm/s is first taken as a whole number.
        const double s = common ? std::trunc(speed) : speed;
        // At 0.0004 mm per count, 12.7 mm/s gives about 635 units, but about 600 with a common
        // speed, because trunc leaves 12.
        v = SaturateToInt32(s / (res * 50));
    } else {
        v = SaturateToInt32(speed);
    }
    if (software && !common) PVX_MLOG("[SetSpeedEx] AxisNumber = %d,Speed = %f \n", n, speed);
    StoreShared(m_SetPotion_DriveSpeed[m], v);
    if (software && !common) PVX_MLOG("[SetSpeedEx] AxisNumber = %d\n", n);
    PVX_MLOG("[SetSpeedEx] Out\n");
    return 0;
}

// An unknown axis type returns 0 without writing *speed, so the caller must set it beforehand to
// tell the cases apart.
int32_t PVX_Motion::GetSpeedEx(int32_t axisType, double* speed) {
    if (speed == nullptr) return 1;
    PVX_MLOG("[GetSpeedEx] In\n");
    const int n = AxisConvertIndex(axisType);
    if (n != 0) {
        const int m = SERVOMOTOR == 1 ? 1 : n;
        // The reverse of the conversion in SetSpeedEx: 600 units at 0.0004 mm per count give 600 *
        // 0.0004 * 50 = 12 mm/s.
        const double units = LoadShared(m_SetPotion_DriveSpeed[m]);
        *speed = SPEEDTYPE == 1 ? units * LoadShared(m_Scale_Resolution[m]) * 50 : units;
    }
    PVX_MLOG("[GetSpeedEx] Out\n");
    return 0;
}

// The range of the argument picks the target. From -1 to 0 it sets the focus jog speed, gear 4 of
// axis 3; outside that range it sets the drive speed of axis 1. Zero belongs to the focus range,
// so it leaves the drive speed as it was.
int32_t PVX_Motion::SetSpeedXyz(double speed) {
    PVX_MLOG("[SetSpeedXyz] In\n");
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetSpeedXyz] Speed is not a number\n");
        PVX_MLOG("[SetSpeedXyz] Out\n");
        return 1;
    }
    if (speed >= -1 && speed <= 0) {
        // A fraction of the focus jog speed.
        PVX_MLOG("[SetSpeedXyz] Speed = %f, m_Jog_Auto_Focus = %f\n", speed,
                 static_cast<double>(m_Jog_Auto_Focus));
        // fabs drops the sign that marks a fraction: -0.5 with m_Jog_Auto_Focus at 40 stores 20.
        const int32_t v = SaturateToInt32(std::fabs(speed * m_Jog_Auto_Focus));
        StoreShared(m_Jog_DriveSpeed[3][4], v);
        PVX_MLOG("[SetSpeedXyz] m_Jog_SpeedZ[3][4] = %f\n", static_cast<double>(v));
    } else {
        PVX_MLOG("[SetSpeedXyz] Speed = %f\n", speed);
        const double res1 = LoadShared(m_Scale_Resolution[1]);
        // Needed even when SPEEDTYPE is not 1, because the cap below divides by the resolution
        // too.
        if (!UsableResolution(res1)) {
            PVX_MLOG("[SetSpeedXyz] Resolution is not usable\n");
            PVX_MLOG("[SetSpeedXyz] Out\n");
            return 1;
        }
        int32_t d = SPEEDTYPE == 1 ? SaturateToInt32(speed / (res1 * 50)) : SaturateToInt32(speed);
        // In controller units, to match d: at 0.0004 mm per count it is 1000 / 0.02, about 50000.
        const double cap = 1000 / (res1 * 50);  // 1000 mm/s
        if (d > cap) d = SaturateToInt32(cap);
        // Speeds below -1 reach this branch and end up as 0.
        if (d < 0) d = 0;
        StoreShared(m_SetPotion_DriveSpeed[1], d);
    }
    PVX_MLOG("[SetSpeedXyz] Out\n");
    return 0;
}

// Does not skip an unknown axis type as GetSpeedEx does: it reads slot 0, so *speed is written
// whenever the pointer is not null. SERVOMOTOR plays no part here.
int32_t PVX_Motion::GetSpeedXyz(int32_t axisType, double* speed) {
    if (speed == nullptr) return 1;
    PVX_MLOG("[GetSpeedXyz] In\n");
    const int n = AxisConvertIndex(axisType);
    const double units = LoadShared(m_SetPotion_DriveSpeed[n]);
    *speed = SPEEDTYPE == 1 ? units * LoadShared(m_Scale_Resolution[n]) * 50 : units;
    PVX_MLOG("[GetSpeedXyz] Out\n");
    return 0;
}

// Writes the same element as the fraction branch of SetSpeedXyz, so the later call of the two
// decides the focus speed.
int32_t PVX_Motion::SetFocusSpeed(double speed) {
    PVX_MLOG("[SetFocusSpeed] In\n");
    PVX_MLOG("[SetFocusSpeed] Speed = %f, m_Jog_Auto_Focus = %f\n", speed,
             static_cast<double>(m_Jog_Auto_Focus));
    if (!std::isfinite(speed)) {
        PVX_MLOG("[SetFocusSpeed] Speed is not a number\n");
        return 1;
    }
    int32_t v;
    if (SPEEDTYPE == 1) {
        const double res3 = LoadShared(m_Scale_Resolution[3]);
        if (!UsableResolution(res3)) {
            PVX_MLOG("[SetFocusSpeed] Resolution is not usable\n");
            return 1;
        }
        v = SaturateToInt32(speed / (res3 * 50));
    } else {
        v = SaturateToInt32(speed);
    }
    StoreShared(m_Jog_DriveSpeed[3][4], v);
    PVX_MLOG("[SetFocusSpeed] m_Jog_SpeedZ[3][4] = %f\n", static_cast<double>(v));
    return 0;
}

// Reports the focus speed last stored by either SetFocusSpeed or SetSpeedXyz, converted back to
// mm/s when SPEEDTYPE is 1.
int32_t PVX_Motion::GetFocusSpeed(double* speed) {
    if (speed == nullptr) return 1;
    PVX_MLOG("[GetFocusSpeed] In\n");
    const double units = LoadShared(m_Jog_DriveSpeed[3][4]);
    *speed = SPEEDTYPE == 1 ? units * LoadShared(m_Scale_Resolution[3]) * 50 : units;
    PVX_MLOG("[GetFocusSpeed] Out\n");
    return 0;
}

// As in SetSpeedEx, an unknown axis type returns 0 before the value is looked at.
int32_t PVX_Motion::SetAccelerationEx(int32_t axisType, double acceleration) {
    const int n = AxisConvertIndex(axisType);
    if (n == 0) return 0;
    if (!std::isfinite(acceleration)) return 1;
    // Zero and negative values store the smallest setting, 1, and need no resolution. At 0.0004 mm
    // per count that 1 reads back as 0.2 mm/s^2, not as 0.
    if (acceleration <= 0) {
        StoreShared(m_SetPotion_StartSpeed[n], 1);
        return 0;
    }
    const double res = LoadShared(m_Scale_Resolution[n]);
    if (!UsableResolution(res)) return 1;
    // 100 mm/s^2 at 0.0004 mm per count gives 100 / 0.2, about 500.
    StoreShared(m_SetPotion_StartSpeed[n], SaturateToInt32(acceleration / (res * 500)));
    return 0;
}

int32_t PVX_Motion::GetAccelerationEx(int32_t axisType, double* acceleration) {
    if (acceleration == nullptr) return 1;
    const int n = AxisConvertIndex(axisType);
    if (n == 0) return 0;
    const int m = SERVOMOTOR == 1 ? 1 : n;
    *acceleration = LoadShared(m_SetPotion_StartSpeed[m]) * LoadShared(m_Scale_Resolution[m]) * 500;
    return 0;
}

// The host passes resolutions in mm per count, the unit of SCALE_RESOLUTION_n, of every count
// conversion and of GetScaleResolution. Zero, negative and non-finite values are refused with 1
// and nothing is stored (SetScaleResolution stores none of the three then).
int32_t PVX_Motion::SetScaleResolution(double x, double y, double z) {
    if (!UsableResolution(x) || !UsableResolution(y) || !UsableResolution(z)) {
        PVX_MLOG("[SetScaleResolution] Resolution refused\n");
        return 1;
    }
    // Speeds and accelerations already stored are not rescaled. 600 units mean 12 mm/s at 0.0004
    // mm per count but 24 mm/s at 0.0008, so set resolutions before speeds.
    StoreShared(m_Scale_Resolution[1], x);
    StoreShared(m_Scale_Resolution[2], y);
    StoreShared(m_Scale_Resolution[3], z);
    return 0;
}

// An unknown axis type stores into slot 0, leaves axes 1 to 4 alone and still returns 0.
int32_t PVX_Motion::SetScaleResolutionEx(int32_t axisType, double value) {
    if (!UsableResolution(value)) {
        PVX_MLOG("[SetScaleResolutionEx] Resolution refused\n");
        return 1;
    }
    StoreShared(m_Scale_Resolution[AxisConvertIndex(axisType)], value);
    return 0;
}

int32_t PVX_Motion::GetScaleResolution(double* x, double* y, double* z) {
    // One null pointer is enough to leave all three outputs unwritten.
    if (x == nullptr || y == nullptr || z == nullptr) return 1;
    *x = LoadShared(m_Scale_Resolution[1]);
    *y = LoadShared(m_Scale_Resolution[2]);
    *z = LoadShared(m_Scale_Resolution[3]);
    return 0;
}

int32_t PVX_Motion::GetScaleResolutionEx(int32_t axisType, double* value) {
    if (value == nullptr) return 1;
    *value = LoadShared(m_Scale_Resolution[AxisConvertIndex(axisType)]);
    return 0;
}

// Each pass rewrites byte 3, so the entry of axis 4 decides: modes 1, 1, 1, 0 for axes 1 to 4 send
// 0x4A. Entry 0 is not read. The free FillStopAll in axis_frames.cpp writes the same bytes, so
// change both together.
void PVX_Motion::FillStopAll(Frame& f, const int32_t jogStopMode[5]) {
    f.u8(0, 4).u8(1, 5).u8(2, 0x0F);
    for (int n = 1; n <= 4; ++n) f.u8(3, jogStopMode[n] != 0 ? 5 : 0x4A);
}

Frame PVX_Motion::StopAllFrame(const int32_t jogStopMode[5]) {
    Frame f;
    FillStopAll(f, jogStopMode);
    return f;
}

// Raises the flag and the count before sending anything, so code that polls them can see the abort
// before the stop frame is out. Send results are ignored, and the flag is still set on return. A 5
// ms pause follows each frame.
int32_t PVX_Motion::AbortMotion() {
    g_AbortRequested.store(true);
    ++g_AbortCount;
    PVX_MLOG("[AbortMotion] In\n");
    Send_Command(0, StopAllFrame(JOG_STOP_MODE));
    platform::SleepMs(5);
    if (DEVICE_TYPE == 3) {
        Send_Command(0, Frame(7, 21));
        platform::SleepMs(5);
        // The state is set before the signal, so a thread woken by it does not find the old state.
        m_ThreadData.SetStateUnlessExit(PVX_THREAD_RUNNING);
        m_ThreadData.Signal();
    }
    // exchange reads and clears the flag in one step, so of two aborts running at once only one
    // sends 1/18.
    if (m_DispensingStarted.exchange(false)) {
        Send_Command(0, Frame(1, 18));
        platform::SleepMs(5);
    }
    PVX_MLOG("[AbortMotion] Out\n");
    return 0;
}

}  // namespace pvx
