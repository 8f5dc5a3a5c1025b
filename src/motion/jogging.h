// Jogging: speed gears, the jog start with its limit frame and braking before the working limit,
// the stops, the probing approach and the jog limit watch.
// Thread rules: Jog and JogRocker run on the caller's thread (host or rocker thread) without a
// lock; StopJog and StopJogAxis are serialised by stopLock_. The limit watch runs on the
// jog-stop worker thread and shares the jog under way with the jog operations through atomics,
// each a single value written whole. The probing direction and speed are set by the touch probe
// on the host's thread before ProbeJog reads them.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "frames/axis_frames.h"
#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

class Homing;

struct MotionConfig;

class Jogging {
  public:
    Jogging(MotionCore& core, MotionFlags& flags, WorkerThreads& workers, AxisReadout& readout,
            const Homing& homing)
        : core_(core), flags_(flags), workers_(workers), readout_(readout), homing_(homing) {}
    Jogging(const Jogging&) = delete;
    Jogging& operator=(const Jogging&) = delete;

    // Jog of axis type 1, 2, 4, 8 at a speed fraction (sign = direction); 1 when refused.
    int32_t Jog(int32_t axisType, double speed);
    // Jog of the joystick: deflection -1000..1000, speed growing with its square.
    int32_t JogRocker(int32_t axisType, int32_t deflection);
    // Stops every axis (one stop frame), not sooner than 100 ms after the jog's start.
    int32_t StopJog();
    // Stops axis index 1..4 (five stop frames), not sooner than 100 ms after the jog's start.
    int32_t StopJogAxis(int32_t index);
    // Probing approach on every axis with a probing direction, at the probing speed; the
    // retract distance in counts of axis axisIndex. Does not wait for the touch.
    int32_t ProbeJog(int32_t axisIndex, double speed);
    // Body of the jog-stop thread: stops a jog early enough to decelerate before the limit.
    void JogLimitWatch();

    // Gear of axis n for a speed fraction: out takes the gear's values when |speed| picks one
    // (0.01 < |speed| <= 1.01), else keeps its own. The fraction is consumed (set to 0).
    void GetJogSpeed(int n, double& speed, AxisProfile& out) const;
    // Profile of axis n for a rocker deflection (clamped to 1000 and written back); false when
    // the deflection gives no speed.
    bool GetRockerJogSpeed(int n, int32_t& deflection, AxisProfile& out) const;
    // Drive speed of a jog that starts dist counts before the working limit: reduced so the
    // axis can decelerate, never below the start speed.
    static int32_t BrakeJogSpeed(int n, bool positive, int64_t dist, int32_t drive, int32_t start);

    // Probing direction of axis 1..3: 0 none, 1 positive, 2 negative.
    void SetProbeDirection(int axis, int32_t direction);
    int32_t ProbeDirection(int axis) const;
    // Drive speed of the probing approach, controller units.
    void SetProbeSpeed(int32_t speed) { probeSpeed_.store(speed); }
    int32_t ProbeSpeed() const { return probeSpeed_.load(); }

  private:
    struct Request {
        int32_t axisType;
        bool positive;
        bool rocker;         // gear from the deflection instead of the speed fraction
        double speed;        // Jog
        int32_t deflection;  // JogRocker, magnitude
    };
    // The jog sequence of Jog and JogRocker: limit frame, gear, braking, profile, start.
    int32_t RunJog(const Request& r);
    // Working limits of axis n on when homed, else off.
    void SendJogLimits(const MotionConfig& cfg, int n, int bit);
    // Profile of the request; false when a rocker deflection gives no speed.
    bool RequestProfile(const Request& r, int n, AxisProfile* p) const;
    // StopJog and StopJogAxis: minimum jog time, then `repeat` stop frames 5 ms apart.
    int32_t RunStop(int axisByte, int repeat);
    // Clears a probe state still reported; false when aborted or it does not clear.
    bool ClearProbeState();
    // Profiles of the probing axes; their masks.
    void SendProbeProfiles(double speed, int* mask, int* positiveMask);
    // One sample of the jog under way: stops it when it could not brake before the limit.
    void WatchJogStep(const MotionConfig& cfg);

    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    const Homing& homing_;
    std::recursive_mutex stopLock_;
    std::atomic<int32_t> axis_{0};  // index 1..4 of the axis being jogged
    std::atomic<bool> positive_{false};
    std::atomic<int32_t> driveSpeed_{0};  // of the jog under way, controller units
    std::atomic<bool> active_{false};     // the limit watch must watch
    std::atomic<uint32_t> startTick_{0};
    std::atomic<uint32_t> stopTick_{0};
    std::atomic<int32_t> probeDirection_[3] = {};
    std::atomic<int32_t> probeSpeed_{0};
};

}  // namespace pvx
