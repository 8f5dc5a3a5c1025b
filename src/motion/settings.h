// The values the host may change between start-ups: per-axis resolutions, positioning drive
// and start speeds, and the focus (Z) jog speed. Seeded from each configuration snapshot at
// start-up; the host's setters overwrite them until the next one.
// Thread rules: every value is atomic; any thread may read or write. No lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "config/config.h"
#include "motion/motion_core.h"

namespace pvx {

class MotionSettings {
  public:
    MotionSettings() { Seed(MotionConfig{}); }
    // Takes every value from a loaded configuration.
    void Seed(const MotionConfig& c) {
        for (int n = 0; n < 5; ++n) {
            resolution_[n].store(c.resolution[n]);
            driveSpeed_[n].store(c.positionDriveSpeed[n]);
            startSpeed_[n].store(c.positionStartSpeed[n]);
        }
        focusDriveSpeed_.store(c.jogDriveSpeed[3][4]);
        probeReturnDistance_.store(c.probeReturnDistance);
    }
    // Axis index 0..4 (0 keeps the constructor's value); out of range reads 0 and writes nothing.
    double Resolution(int n) const { return Valid(n) ? resolution_[n].load() : 0.0; }
    void SetResolution(int n, double v) {
        if (Valid(n)) resolution_[n].store(v);
    }
    std::array<double, 5> Resolutions() const {
        std::array<double, 5> r{};
        for (int n = 0; n < 5; ++n) r[n] = resolution_[n].load();
        return r;
    }
    int32_t MoveDriveSpeed(int n) const { return Valid(n) ? driveSpeed_[n].load() : 0; }
    void SetMoveDriveSpeed(int n, int32_t v) {
        if (Valid(n)) driveSpeed_[n].store(v);
    }
    int32_t MoveStartSpeed(int n) const { return Valid(n) ? startSpeed_[n].load() : 0; }
    void SetMoveStartSpeed(int n, int32_t v) {
        if (Valid(n)) startSpeed_[n].store(v);
    }
    // Drive speed of jog gear `gear` of axis n: the table's, except the focus speed (Z, gear 4).
    int32_t JogDriveSpeed(const MotionConfig& c, int n, int gear) const {
        return n == 3 && gear == 4 ? FocusDriveSpeed() : c.jogDriveSpeed[n][gear];
    }
    int32_t FocusDriveSpeed() const { return focusDriveSpeed_.load(); }
    void SetFocusDriveSpeed(int32_t v) { focusDriveSpeed_.store(v); }
    // Retract distance after a touch, mm (PROBE_RETURN_POS until a measurement sets its own).
    double ProbeReturnDistance() const { return probeReturnDistance_.load(); }
    void SetProbeReturnDistance(double v) { probeReturnDistance_.store(v); }

  private:
    static bool Valid(int n) { return n >= 0 && n < 5; }
    std::atomic<double> resolution_[5];
    std::atomic<int32_t> driveSpeed_[5];
    std::atomic<int32_t> startSpeed_[5];
    std::atomic<int32_t> focusDriveSpeed_{0};
    std::atomic<double> probeReturnDistance_{0.0};
};

// The host's speed, acceleration and resolution settings over the motion core's
// MotionSettings: none is sent when set, each is stored for the next frames built. Speeds
// are kept in controller units, counts per 20 ms = mm/s / (resolution * 50); the
// acceleration goes into the start speed as mm/s^2 / (resolution * 500).
// Thread rules: any thread; every value read or written is one MotionSettings atomic, and
// an operation reads the configuration snapshot once. No lock.
class SpeedSettings {
  public:
    explicit SpeedSettings(MotionCore& core) : core_(core) {}
    SpeedSettings(const SpeedSettings&) = delete;
    SpeedSettings& operator=(const SpeedSettings&) = delete;

    int32_t SetSpeedEx(int32_t axisType, double speed);
    int32_t GetSpeedEx(int32_t axisType, double* speed);
    int32_t SetSpeedXyz(double speed);
    int32_t GetSpeedXyz(int32_t axisType, double* speed);
    int32_t SetFocusSpeed(double speed);
    int32_t GetFocusSpeed(double* speed);
    int32_t SetAccelerationEx(int32_t axisType, double acceleration);
    int32_t GetAccelerationEx(int32_t axisType, double* acceleration);
    int32_t SetScaleResolution(double x, double y, double z);
    int32_t SetScaleResolutionEx(int32_t axisType, double value);
    int32_t GetScaleResolution(double* x, double* y, double* z);
    int32_t GetScaleResolutionEx(int32_t axisType, double* value);

  private:
    MotionSettings& values();
    MotionCore& core_;
};

}  // namespace pvx
