// Point-to-point positioning: targets in mm to profile and start frames, completion handed to
// the completion watch.
#include "motion/positioning.h"

#include <cmath>
#include <cstdlib>

#include "PVX.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "util/library_thread.h"

namespace pvx {

namespace {

// Completion-clear requests before the move is given up (about 1 s).
constexpr int kCompletionClearPasses = 100;

// The positioning lock of a move. A move asked for from a host callback on one of the
// library's own threads does not wait for another thread's move to end: it is answered as
// busy (158) at once.
class PositionLock : public OperationLock {
  public:
    explicit PositionLock(std::recursive_mutex& lock) : OperationLock(lock, OnLibraryThread()) {}
};

// a - b in 32-bit two's complement, as the controller reads it.
int32_t Difference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

int64_t Magnitude(int32_t v) {
    return std::llabs(static_cast<int64_t>(v));
}

}  // namespace

int32_t Positioning::SpeedByDistance(int32_t travel, int32_t upper, int32_t lower) {
    const double d = static_cast<double>(Magnitude(travel)) / 1000.0;
    int32_t v = SaturateToInt32(d * d / 20.0 + d / 2.0 + 8.0);
    if (v < lower) v = lower;
    if (v > upper) v = upper;
    return v;
}

double Positioning::ClampToWorkingLimits(int32_t axisType, double* position) const {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (position == nullptr) return 0.0;
    const int n = AxisReadout::AxisConvertIndex(axisType);
    if (n == 0) return *position;
    const double res = core_.Settings().Resolution(n);
    if (*position >= cfg->positiveWorkLimit[n]) *position = cfg->positiveWorkLimit[n] - 5 * res;
    if (cfg->negativeWorkLimit[n] >= *position) *position = cfg->negativeWorkLimit[n] + 5 * res;
    return *position;
}

// Wait mode 1 returns after completion, 2 at once. Any other mode is refused with 1 before
// anything is sent: an unwatched move would leave the machine busy or let the next move
// start over a running one. Non-finite targets, and a move whose completion watch cannot
// run, are refused with 1 as well.
int32_t Positioning::SetPositionXyz(double x, double y, double z, int32_t mode) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PositionLock lock(flags_.PositionLock());
    PVX_MLOG("[SetPositionXyz] In\n");
    PVX_MLOG("[SetPositionXyz] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f\n", x, y, z);
    const int32_t refusal = Refusal(lock.Owned(), x, y, z, mode);
    if (refusal != 0) {
        PVX_MLOG("[SetPositionXyz] Out\n");
        return refusal;
    }
    const uint32_t abortMark = flags_.AbortMark();
    MovePlan plan;
    BeginMove(x, y, z, &plan);
    MeasureTravel(*cfg, &plan);
    SendProfiles(*cfg, &plan);
    if (!ClearCompletionReport(abortMark)) {
        // A report still latched would be taken as this move's end: the move does not start.
        moveWatch_.Reset();
        PVX_MLOG("[SetPositionXyz] Out\n");
        return PVX_STATUS_FAILED;
    }
    SendStart(*cfg, plan);
    const int32_t result = WatchMove(mode);
    PVX_MLOG("[SetPositionXyz] Out\n");
    return result;
}

int32_t Positioning::Refusal(bool lockOwned, double x, double y, double z, int32_t mode) const {
    if (!lockOwned || moveWatch_.Busy()) {
        PVX_MLOG("[SetPositionXyz] PVX_STATUS_MOTION_MOVING\n");
        return PVX_STATUS_MOTION_MOVING;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        PVX_MLOG("[SetPositionXyz] Target is not a number\n");
        return PVX_STATUS_FAILED;
    }
    if (mode != 1 && mode != 2) {
        PVX_MLOG("[SetPositionXyz] WaitMode = %d not supported\n", mode);
        return PVX_STATUS_FAILED;
    }
    // Without a watch to end it the move would leave the machine busy for good: a no-wait
    // move needs the motion-watch thread, and no move starts while that thread is told to exit.
    const WorkerThread& watch = workers_.Completion();
    if (watch.State() == kWorkerExit || (mode == 2 && !watch.Exists())) {
        PVX_MLOG("[SetPositionXyz] Motion watch not available\n");
        return PVX_STATUS_FAILED;
    }
    return PVX_STATUS_OK;
}

void Positioning::BeginMove(double x, double y, double z, MovePlan* plan) {
    moveWatch_.BeginMove();
    double* target = plan->target;
    target[1] = x;
    target[2] = y;
    target[3] = z;
    ClampToWorkingLimits(1, &target[1]);
    ClampToWorkingLimits(2, &target[2]);
    ClampToWorkingLimits(4, &target[3]);
    ClampToWorkingLimits(8, &fourthAxisTarget_);
    target[4] = fourthAxisTarget_;
    moveWatch_.SetTargets(target);
}

// Travel of each axis from the latest status reply (or the stored positions without one),
// and the axes that must report completion.
void Positioning::MeasureTravel(const MotionConfig& cfg, MovePlan* plan) {
    double* res = plan->res;
    for (int n = 1; n <= 4; ++n) res[n] = core_.Settings().Resolution(n);
    int32_t* nowPos = plan->nowCounts;
    int32_t commanded[5] = {};
    StatusReply r;
    if (readout_.ReadStatus(&r)) {
        for (int n = 1; n <= 4; ++n) {
            nowPos[n] = AxisReadout::SelectPositionCount(r, n, cfg.scaleAxes, cfg.deviceType);
            commanded[n] = r.CommandedCount(n);
        }
    } else {
        const StoredPositions stored = readout_.Positions();
        for (int n = 1; n <= 4; ++n) {
            nowPos[n] = MmToCounts(stored.now[n], res[n]);
            commanded[n] = nowPos[n];
        }
    }
    for (int n = 1; n <= 4; ++n) {
        plan->targetCounts[n] = MmToCounts(plan->target[n], res[n]);
        const bool fromCurrent = (cfg.servoAxes & (1 << (n - 1))) != 0;
        plan->travel[n] = Difference(plan->targetCounts[n], fromCurrent ? nowPos[n] : commanded[n]);
        lastTargetCounts_[n] = plan->targetCounts[n];
    }
    uint8_t mask = 0;
    for (int n = 1; n <= 3; ++n) {
        if (Magnitude(plan->travel[n]) > 2) mask = static_cast<uint8_t>(mask | (1u << (n - 1)));
    }
    PVX_MLOG("[SetPositionXyzNowPos] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f,Pos[4] = %.4f\n",
             nowPos[1] * res[1], nowPos[2] * res[2], nowPos[3] * res[3], nowPos[4] * res[4]);
    PVX_MLOG("[SetPositionXyzTagPos] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f,Pos[4] = %.4f\n",
             plan->target[1], plan->target[2], plan->target[3], plan->target[4]);
    plan->fourth = moveFourthAxis_;
    if (plan->fourth) {
        moveFourthAxis_ = false;
        if (Magnitude(plan->travel[4]) > 20) mask = static_cast<uint8_t>(mask | 0x08);
        plan->axes = 4;
    }
    plan->mask = mask;
    moveWatch_.SetMoveAxes(mask);
}

void Positioning::SendProfiles(const MotionConfig& cfg, MovePlan* plan) {
    // The speeds may be changed by another thread meanwhile: each is read once.
    int32_t startSpeed[5] = {};
    for (int n = 1; n <= 4; ++n) {
        plan->driveSpeed[n] = core_.Settings().MoveDriveSpeed(n);
        startSpeed[n] = core_.Settings().MoveStartSpeed(n);
    }
    const int32_t* driveSpeed = plan->driveSpeed;
    for (int n = 1; n <= plan->axes; ++n) {
        const bool fourthSpeed = plan->fourth && cfg.fourthAxisSpeedForAll == 1;
        const Frame profile = PositionProfileFrame(
            n, startSpeed[n], fourthSpeed ? driveSpeed[4] : driveSpeed[n], cfg.positionLine[n],
            cfg.positionBuffer[n], plan->targetCounts[n], plan->travel[n]);
        PVX_MLOG(
            "[SetPositionXyz] m_SetPotion_StartSpeed[%d] = %d,m_SetPotion_DriveSpeed[%d] = %d\n", n,
            startSpeed[n], n, driveSpeed[n]);
        core_.Send_Command(0, profile);
        platform::SleepMs(6);
    }
}

// Clears the previous completion report before the start; false when it stays set for about
// a second, or when an abort or a shutdown comes meanwhile.
bool Positioning::ClearCompletionReport(uint32_t abortMark) {
    for (int passes = 0;; ++passes) {
        if (flags_.AbortedSince(abortMark) || workers_.Completion().State() == kWorkerExit) {
            PVX_MLOG("[SetPositionXyz] Aborted before the start\n");
            return false;
        }
        StatusReply rx;
        core_.Link().ReadStatus(&rx);  // the completion byte whatever the reply type
        if (rx.CompletionByte() == 0) break;
        if (passes == kCompletionClearPasses) {
            PVX_MLOG("[SetPositionXyz] Completion status not cleared = %d\n", rx.CompletionByte());
            return false;
        }
        core_.SendSharedFrame(FillCompletionClear);
        platform::SleepMs(10);
    }
    platform::SleepMs(10);
    return true;
}

void Positioning::SendStart(const MotionConfig& cfg, const MovePlan& plan) {
    MoveStartFields fields;
    fields.axisMask = plan.mask;
    fields.servoMotor = cfg.servoAxes;
    fields.fourthAxis = plan.fourth;
    for (int n = 1; n <= 4; ++n) {
        fields.target[n] = plan.targetCounts[n];
        fields.speedByDistance[n] = SpeedByDistance(plan.travel[n], cfg.positionLine[n], 10);
        fields.speedAdjustment[n] = cfg.speedAdjustment[n];
        fields.stepDriveSpeed[n] = SaturateToInt32(plan.driveSpeed[n] * plan.res[n] * 50);
    }
    Frame start;
    if (circleNext_) {
        circleNext_ = false;
        circleCounts_[1] = Difference(circleCounts_[1], plan.nowCounts[1]);
        circleCounts_[2] = Difference(circleCounts_[2], plan.nowCounts[2]);
        start = CircleStartFrame(fields, circleCounts_[1], circleCounts_[2]);
    } else {
        start = PositionStartFrame(fields);
    }
    flags_.SetAbortRequested(false);
    moveWatch_.MarkStart(flags_.AbortMark(), core_.Link().ReplyCount());
    core_.Send_Command(0, start);
    moveWatch_.StampMoveStart(platform::TickMs());
    platform::SleepMs(3);
}

int32_t Positioning::WatchMove(int32_t mode) {
    CompletionWatch& watch = moveWatch_;
    WorkerThread& thread = workers_.Completion();
    if (mode == 2) {
        PVX_MLOG("[SetPositionXyz] Nowait SetEvent\n");
        PVX_MLOG("[SetPositionXyz] Nowait move!\n");
        PVX_MLOG("[SetPositionXyz] Out Success Nowait\n");
        watch.OpenWatch();
        flags_.SetWatchKind(kWatchPositioning);
        thread.SetStateUnlessExit(kWorkerRunning);
        watch.MarkWatchStarted();
        thread.Signal();
        return PVX_STATUS_OK;
    }
    PVX_MLOG("[SetPositionXyz] Out Success Wait Mode\n");
    thread.SetStateUnlessExit(kWorkerRunning);
    watch.MarkWatchStarted();
    watch.OpenWatch();
    // Success only when the move reached its target: a failure report, the time-out and an
    // abort answer 1 (their events are raised as for a move without waiting).
    int32_t result = PVX_STATUS_OK;
    if (!watch.UpdateMotionState()) {
        PVX_MLOG("[SetPositionXyz] Wait Mode move not completed\n");
        result = PVX_STATUS_FAILED;
    }
    thread.SetStateUnlessExit(kWorkerPaused);
    return result;
}

// A call that is not accepted as a move leaves the fourth-axis request as it was before, so
// a refused request never moves the fourth axis with a later XYZ move.
int32_t Positioning::SetPositionXyza(double x, double y, double z, double a, int32_t mode) {
    PositionLock lock(flags_.PositionLock());
    PVX_MLOG("[SetPositionXyza] SetPositionXyza\n");
    if (!lock.Owned()) return SetPositionXyz(x, y, z, mode);  // 158
    if (!std::isfinite(a)) {
        PVX_MLOG("[SetPositionXyza] Target is not a number\n");
        return PVX_STATUS_FAILED;
    }
    const bool previousFlag = moveFourthAxis_;
    const double previousTarget = fourthAxisTarget_;
    moveFourthAxis_ = true;
    fourthAxisTarget_ = a;
    const int32_t result = SetPositionXyz(x, y, z, mode);
    if (result != PVX_STATUS_OK) {
        moveFourthAxis_ = previousFlag;
        fourthAxisTarget_ = previousTarget;
    }
    return result;
}

int32_t Positioning::SetPositionEx(int32_t axisType, double target, int32_t mode) {
    PVX_MLOG("[SetPositionEx] In\n");
    if (!std::isfinite(target)) {
        PVX_MLOG("[SetPositionEx] Target is not a number\n");
        return PVX_STATUS_FAILED;
    }
    StoredPositions stored = readout_.Positions();
    double* pos = stored.lastRead;
    pos[AxisReadout::AxisConvertIndex(axisType)] = target;
    const int32_t result = SetPositionXyza(pos[1], pos[2], pos[3], pos[4], mode);
    PVX_MLOG("[SetPositionEx] Out\n");
    return result;
}

int32_t Positioning::SetPositionXyzCache() {
    PVX_MLOG("SetPositionXyzCache : start\n");
    PVX_MLOG("SetPositionXyzCache : end\n");
    return PVX_STATUS_OK;
}

// Values whose counts do not fit the controller's 32-bit fields are refused with 1 and
// change nothing.
int32_t Positioning::SetCircleInterpolate(double a, double b, double c) {
    OperationLock lock(flags_.PositionLock());
    PVX_MLOG("SetCircleInterpolate : start\n");
    const double values[4] = {0.0, a, b, c};
    int32_t counts[4] = {};
    for (int n = 1; n <= 3; ++n) {
        if (!MmToCounts(values[n], core_.Settings().Resolution(n), &counts[n])) {
            PVX_MLOG("SetCircleInterpolate : value out of range\n");
            return PVX_STATUS_FAILED;
        }
    }
    circleNext_ = true;
    for (int n = 1; n <= 3; ++n) circleCounts_[n] = counts[n];
    PVX_MLOG("SetCircleInterpolate : end\n");
    return PVX_STATUS_OK;
}

Positioning::CircleRequest Positioning::PendingCircle() const {
    CircleRequest r;
    r.pending = circleNext_;
    for (int n = 1; n <= 3; ++n) r.counts[n] = circleCounts_[n];
    return r;
}

}  // namespace pvx
