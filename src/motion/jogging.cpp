// Jogging: speed gears, the jog start with its limit frame and braking before the working limit,
// the stops, the probing approach and the jog limit watch of the jog-stop thread.
#include "motion/jogging.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "frames/motion_frames.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

// Shortest time between a jog's start and its stop frame; RunStop waits out what is left of it.
constexpr uint32_t kMinJogMs = 100;
// Counts of braking distance allowed per unit of drive speed. The jog start and the limit watch
// both use it, so a change moves both.
constexpr int kBrakeFactor = 13;
constexpr int kProbeClearPasses = 200;  // 4/11 requests, 10 ms apart
// Speed fractions that select a gear: above 0.01, up to 1.01.
constexpr double kMinJogFraction = 0.01;
constexpr double kMaxJogFraction = 1.01;
constexpr int32_t kMaxDeflection = 1000;

// The values of gear g of axis n from the jog tables, the drive speed as the settings hold it.
AxisProfile GearValues(const MotionConfig& cfg, const MotionSettings& settings, int n, int g) {
    AxisProfile p;
    p.drive = settings.JogDriveSpeed(cfg, n, g);
    p.start = cfg.jogStartSpeed[n][g];
    p.accLine = cfg.jogAccLine[n][g];
    p.decLine = cfg.jogDecLine[n][g];
    p.accCurve = cfg.jogAccCurve[n][g];
    p.decCurve = cfg.jogDecCurve[n][g];
    return p;
}

}  // namespace

void Jogging::GetJogSpeed(int n, double& speed, AxisProfile& out) const {
    // The sign is dropped because direction travels separately in the request. The bounds are
    // exclusive below: 0.5 and -0.5 both give gear 2, and exactly 0.81 gives gear 1.
    const double v = std::fabs(speed);
    int gear = -1;
    if (n >= 0 && n <= 4 && v <= kMaxJogFraction) {
        if (v > 0.81) {
            gear = 0;
        } else if (v > 0.61) {
            gear = 1;
        } else if (v > 0.41) {
            gear = 2;
        } else if (v > 0.21) {
            gear = 3;
        } else if (v > kMinJogFraction) {
            gear = 4;
        }
    }
    // Without a gear the caller's profile stays as it was. This covers NaN, too, since it fails
    // the comparison with the upper bound.
    if (gear >= 0) out = GearValues(*core_.Config(), core_.Settings(), n, gear);
    // The fraction is used up by the call, so a caller that needs it again must pass a copy.
    speed = 0.0;
}

bool Jogging::GetRockerJogSpeed(int n, int32_t& deflection, AxisProfile& out) const {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    const MotionSettings& settings = core_.Settings();
    if (deflection > kMaxDeflection) deflection = kMaxDeflection;
    if (n < 0 || n > 4) return false;
    const double f = deflection / 1000.0;
    // The speed grows with the square of the deflection, which gives fine control near the centre:
    // half deflection on a top speed of 8000 gives 8000 * 0.5 * 0.5 = 2000.
    const int32_t d = static_cast<int32_t>(std::trunc(settings.JogDriveSpeed(*cfg, n, 0) * f * f));
    int gear;
    // The gear is the one whose speed range holds d, which relies on speeds falling from gear 0 to
    // 4. With 8000, 6000, 4000, 2000 and 1000, a d of 2000 is above gear 4 only and takes the
    // ramps of gear 3.
    if (d > settings.JogDriveSpeed(*cfg, n, 1)) {
        gear = 0;
    } else if (d > settings.JogDriveSpeed(*cfg, n, 2)) {
        gear = 1;
    } else if (d > settings.JogDriveSpeed(*cfg, n, 3)) {
        gear = 2;
    } else if (d > settings.JogDriveSpeed(*cfg, n, 4)) {
        gear = 3;
    } else if (d == 0) {
        return false;
    } else {
        gear = 4;
    }
    out = GearValues(*cfg, settings, n, gear);
    // Gears 1 to 4 run at the computed speed, gear 0 at its full table speed: with the speeds
    // above, a deflection of 900 gives 6480, which exceeds 6000 and so runs at 8000.
    if (gear != 0) out.drive = d;
    return true;
}

int32_t Jogging::BrakeJogSpeed(int n, bool positive, int64_t dist, int32_t drive, int32_t start) {
    // Computed in 64 bits because the product can exceed 32. A drive speed not above the start
    // speed makes this zero or negative, and the next test then returns the drive speed unchanged.
    const int64_t ramp2 = (static_cast<int64_t>(drive) - start) * kBrakeFactor * 2;
    if (dist <= 0 || dist >= ramp2) return drive;
    // The Y axis runs one step slower toward its negative limit.
    const int64_t k = ramp2 / dist + ((n == 2 && !positive) ? 1 : 0);
    // With drive 5000 and start 1000 the ramp is 4000 * 13 * 2 = 104000 counts. At a distance of
    // 30000, k is 3 and the speed 1666, or k is 4 and 1250 for Y going negative. At 10000 the
    // result of 500 is raised to the start speed 1000.
    int64_t reduced = drive / k;
    if (reduced < start) reduced = start;
    return static_cast<int32_t>(reduced);
}

void Jogging::SetProbeDirection(int axis, int32_t direction) {
    // Other axis numbers are ignored, as only axes 1 to 3 have a direction stored.
    if (axis >= 1 && axis <= 3) probeDirection_[axis - 1].store(direction);
}

int32_t Jogging::ProbeDirection(int axis) const {
    // 0 stands for "does not probe", and SendProbeProfiles skips such an axis.
    return axis >= 1 && axis <= 3 ? probeDirection_[axis - 1].load() : 0;
}

void Jogging::SendJogLimits(const MotionConfig& cfg, int n, int bit) {
    // Working limits are positions measured from the index mark, so they mean something only after
    // homing. Before that the frame with two zeros turns them off.
    if (homing_.Finished()) {
        const double res = core_.Settings().Resolution(n);
        core_.Send_Command(0, LimitFrame(bit, MmToCountsSigned(cfg.positiveWorkLimit[n], res),
                                         MmToCountsSigned(cfg.negativeWorkLimit[n], res)));
        PVX_MLOG(
            "[Jog] Limit Enable, m_P_Work_Limit[AxisNumber] = %f,m_N_Work_Limit[AxisNumber] = %f\n",
            cfg.positiveWorkLimit[n], cfg.negativeWorkLimit[n]);
    } else {
        core_.Send_Command(0, LimitFrame(bit, 0, 0));
        PVX_MLOG("[Jog] Limit No Enable\n");
    }
}

bool Jogging::RequestProfile(const Request& r, int n, AxisProfile* p) const {
    if (r.rocker) {
        // Both speed methods write to the value they are given, so each gets a copy and the
        // request stays unchanged.
        int32_t deflection = r.deflection;
        return GetRockerJogSpeed(n, deflection, *p);
    }
    double speed = r.speed;
    GetJogSpeed(n, speed, *p);
    return true;
}

// A rocker deflection that yields no speed sends the limit frame only.
int32_t Jogging::RunJog(const Request& r) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (cfg->deviceType != 3) {
        // The state is set before the signal, because the watch ends its loop as soon as it finds
        // the state not running. Device type 3 jogs without this watch.
        workers_.JogStop().SetState(kWorkerRunning);
        workers_.JogStop().Signal();
    }
    const int n = AxisReadout::AxisConvertIndex(r.axisType);
    const int bit = n >= 1 && n <= 4 ? 1 << (n - 1) : 0;  // no second failure line
    axis_.store(n);
    positive_.store(r.positive);
    workers_.Completion().SetState(kWorkerPaused);

    SendJogLimits(*cfg, n, bit);
    // An axis that takes no part in homing gets its limit frame but no movement, and the call
    // still answers OK.
    if (cfg->homingAxis[n] == 0) return PVX_STATUS_OK;

    double enc[5] = {}, prf[5] = {};
    readout_.GetPositionEncPrfMulti(enc, prf);

    AxisProfile p;
    if (!RequestProfile(r, n, &p)) return PVX_STATUS_OK;

    if (cfg->deviceType != 3 && (cfg->servoAxes & bit) != 0) {
        const double res = core_.Settings().Resolution(n);
        const int64_t now = MmToCountsSigned(enc[n], res);
        // Distance left to the limit ahead, in counts. At 290 mm with limits of 300 and -10 and
        // 0.001 mm per count, it is 10000 going positive and 300000 going negative.
        const int64_t dist = r.positive ? MmToCountsSigned(cfg->positiveWorkLimit[n], res) - now
                                        : now - MmToCountsSigned(cfg->negativeWorkLimit[n], res);
        p.drive = BrakeJogSpeed(n, r.positive, dist, p.drive, p.start);
    }

    core_.Send_Command(0, JogProfileFrame(bit, p));
    // The speed after any reduction is kept, since the limit watch works out its braking distance
    // from it.
    driveSpeed_.store(p.drive);
    platform::SleepMs(5);

    const Frame go = JogStartFrame(bit, r.positive);
    // Stored before the start frame goes out; RunStop measures the length of the jog from this
    // tick.
    startTick_.store(platform::TickMs());
    core_.Send_Command(0, go);

    // Set last, so a watch that was idle begins with the axis, direction and speed of this jog
    // already in place.
    active_.store(true);
    PVX_MLOG("[Jog] Out,bJOGDir = %d\n", r.positive ? 1 : 0);
    return PVX_STATUS_OK;
}

int32_t Jogging::Jog(int32_t axisType, double speed) {
    // Exactly one axis bit is accepted; a combination such as 3 is refused.
    if (axisType != 1 && axisType != 2 && axisType != 4 && axisType != 8) {
        PVX_MLOG("[Jog] AxisType = %d invalid, refused\n", axisType);
        return PVX_STATUS_FAILED;
    }
    // A fraction up to 0.01 selects no gear and crawls with the profile values 1; 0 (no
    // direction), NaN and fractions beyond the fastest gear are refused.
    const double v = std::fabs(speed);
    // The condition is written as a negated "in range" because NaN fails every comparison and so
    // ends up refused.
    if (!(v > 0.0 && v <= kMaxJogFraction)) {
        PVX_MLOG("[Jog] Speed = %f invalid, refused\n", speed);
        return PVX_STATUS_FAILED;
    }
    return RunJog({axisType, speed > 0, false, speed, 0});
}

int32_t Jogging::JogRocker(int32_t axisType, int32_t deflection) {
    // Widened first, since the magnitude of the lowest 32-bit value does not fit in 32 bits. That
    // value comes out as 1000 like any other beyond full deflection.
    const int64_t magnitude = std::llabs(static_cast<long long>(deflection));
    const int32_t clamped =
        static_cast<int32_t>(magnitude > kMaxDeflection ? kMaxDeflection : magnitude);
    return RunJog({axisType, deflection >= 1, true, 0.0, clamped});
}

// Both stops write the same log texts.
int32_t Jogging::RunStop(int axisByte, int repeat) {
    // Held through the waits and repeats below, so stops requested at the same time run one after
    // the other.
    OperationLock lk(stopLock_);
    PVX_MLOG("[StopJog] In\n");
    const uint32_t stopTick = platform::TickMs();
    stopTick_.store(stopTick);
    const uint32_t startTick = startTick_.load();
    PVX_MLOG("[StopJog] t_start = %d, t_end = %d\n", static_cast<int>(startTick),
             static_cast<int>(stopTick));
    // Cleared before the waiting, so the limit watch starts no further step for this jog while its
    // stop is pending.
    active_.store(false);

    // Unsigned subtraction stays right when the tick counter wraps: start 4294967290 and stop 10
    // give 16. A jog stopped after 40 ms waits another 60 before its stop frame.
    const uint32_t elapsed = stopTick - startTick;
    if (elapsed < kMinJogMs) {
        const uint32_t rest = kMinJogMs - elapsed;
        PVX_MLOG("[StopJog] PushButtonTime = %d\n", static_cast<int>(rest));
        platform::SleepMs(rest);
    }

    const Frame stop = JogStopFrame(axisByte, JogStopCode(core_.Config()->jogStopMode));
    for (int i = 0; i < repeat; ++i) {
        if (i > 0) platform::SleepMs(5);
        core_.Send_Command(0, stop);
    }

    // Ends the watch's loop on the jog-stop thread, and only after the stop frames are out.
    workers_.JogStop().SetState(kWorkerPaused);
    PVX_MLOG("[StopJog] Out\n");
    return PVX_STATUS_OK;
}

int32_t Jogging::StopJog() {
    // One frame is sent for all axes, while the single-axis stop repeats its frame five times with
    // 5 ms between.
    return RunStop(kAllAxes, 1);
}

int32_t Jogging::StopJogAxis(int32_t index) {
    return RunStop(AxisReadout::IndexConvertAxis(index), 5);
}

// An abort ends the clearing without taking the abort from the other waits.
bool Jogging::ClearProbeState() {
    const uint32_t abortMark = flags_.AbortMark();
    StatusReply reply;
    for (int pass = 0; readout_.ReadStatus(&reply) && reply.ProbeState() != 0; ++pass) {
        if (flags_.AbortedSince(abortMark)) return false;
        // Checked before sending, so 200 requests go out over about two seconds and the state is
        // read once more after the last before the probing is refused.
        if (pass >= kProbeClearPasses) {
            PVX_MLOG("[ProbeJog] Probe State Not Cleared, refused\n");
            return false;
        }
        core_.Send_Command(0, CompletionClearFrame());
        platform::SleepMs(10);
    }
    return true;
}

void Jogging::SendProbeProfiles(double speed, int* mask, int* positiveMask) {
    for (int n = 1; n <= 3; ++n) {
        const int32_t dir = ProbeDirection(n);
        if (dir == 0) continue;
        const int bit = AxisReadout::IndexConvertAxis(n);
        *mask |= bit;
        // Direction 1 approaches positive, any other non-zero value negative. With axes 1 and 3
        // probing and only axis 1 at 1, both are in mask and axis 1 alone is in positiveMask.
        if (dir == 1) *positiveMask |= bit;
        workers_.Completion().SetState(kWorkerPaused);
        // The fraction is consumed by the first probing axis; later ones keep the values 1.
        AxisProfile p;
        GetJogSpeed(n, speed, p);
        // The stored probe speed replaces the drive speed, so the fraction influences only the
        // start speed and the ramps.
        p.drive = probeSpeed_.load();
        core_.Send_Command(0, JogProfileFrame(bit, p));
        platform::SleepMs(5);
    }
}

int32_t Jogging::ProbeJog(int32_t axisIndex, double speed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (axisIndex < 1 || axisIndex > 4) {
        PVX_MLOG("[ProbeJog] AxisIndex = %d invalid, refused\n", axisIndex);
        return PVX_STATUS_FAILED;
    }
    // Finite values outside the gear range are let through; they select no gear and leave the
    // profile at its default values.
    if (!std::isfinite(speed)) {
        PVX_MLOG("[ProbeJog] Speed not finite, refused\n");
        return PVX_STATUS_FAILED;
    }
    // A probe state left from the previous approach must be gone before new profiles are sent.
    if (!ClearProbeState()) return PVX_STATUS_FAILED;

    int mask = 0, positiveMask = 0;
    SendProbeProfiles(speed, &mask, &positiveMask);

    const MotionSettings& settings = core_.Settings();
    // axisIndex only picks the resolution used to convert the return distance. Which axes move is
    // decided by the stored probe directions.
    const int32_t returnCounts =
        MmToCountsSigned(settings.ProbeReturnDistance(), settings.Resolution(axisIndex));
    core_.Send_Command(0,
                       ProbeApproachFrame(mask, positiveMask, returnCounts, cfg->probeReturnSpeed));
    platform::SleepMs(3);
    return PVX_STATUS_OK;
}

void Jogging::WatchJogStep(const MotionConfig& cfg) {
    // Braking distance in counts: a drive speed of 5000 gives 65000, which is 65 mm at 0.001 mm
    // per count. With a positive limit of 300 mm the axis is then stopped once it is past 235 mm.
    const double brake = static_cast<double>(driveSpeed_.load()) * kBrakeFactor;
    // Paces the watch loop. It stands before the early returns, so an axis that is not watched
    // does not make the loop spin.
    platform::SleepMs(3);
    double pos[4] = {}, moveTime = 0.0;
    readout_.GetPositionXyz(&pos[1], &pos[2], &pos[3], &moveTime);
    const int n = axis_.load();
    if (n < 1 || n > 3) return;  // the fourth axis is not watched
    const double res = core_.Settings().Resolution(n);
    // Keeps the divisions below from dividing by zero.
    if (res == 0.0) return;
    const double remaining = positive_.load() ? (cfg.positiveWorkLimit[n] - pos[n]) / res
                                              : (pos[n] - cfg.negativeWorkLimit[n]) / res;
    if (brake <= remaining) return;
    core_.Send_Command(0, LimitStopFrame(AxisReadout::IndexConvertAxis(n)));
    platform::SleepMs(5);
    // Leaves the inner loop of JogLimitWatch, so the stop frame is not repeated on the next pass.
    active_.store(false);
}

void Jogging::JogLimitWatch() {
    // Taken once per call, so the limits compared stay the same until the watch ends.
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    auto running = [this] { return workers_.JogStop().State() == kWorkerRunning; };
    while (running()) {
        // After a limit stop the worker state is still running, so the thread idles here in 2 ms
        // steps until another jog sets the flag or a stop pauses it.
        if (!active_.load()) {
            platform::SleepMs(2);
            continue;
        }
        while (active_.load() && running()) WatchJogStep(*cfg);
    }
}

}  // namespace pvx
