// Point-to-point positioning: targets in mm to profile and start frames, completion handed to
// the move-completion watch.
#include <cmath>
#include <cstdlib>

#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "util/library_thread.h"

namespace pvx {

namespace {

// Completion-clear requests before the start frame goes out anyway (about 1 s).
constexpr int kCompletionClearPasses = 100;

// The positioning lock of a move. A move asked for from a host callback on one of the
// library's own threads does not wait for another thread's move to end: it is answered as
// busy (158) at once.
class PositionLock : public OperationLock {
  public:
    PositionLock() : OperationLock(g_SetPositionMutex, OnLibraryThread()) {}
};

// a - b in 32-bit two's complement, as the controller reads it.
int32_t Difference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

int64_t Magnitude(int32_t v) {
    return std::llabs(static_cast<int64_t>(v));
}

}  // namespace

int32_t Motion::SpeedByDistance(int32_t travel, int32_t upper, int32_t lower) {
    const double d = static_cast<double>(Magnitude(travel)) / 1000.0;
    int32_t v = SaturateToInt32(d * d / 20.0 + d / 2.0 + 8.0);
    if (v < lower) v = lower;
    if (v > upper) v = upper;
    return v;
}

Frame Motion::PositionProfileFrame(int n, int32_t startSpeed, int32_t driveSpeed, int32_t line,
                                   int32_t buffer, int32_t target, int32_t travel) {
    Frame f(1, 1);
    f.u8(2, 1u << (n - 1)).u8(3, 1);
    f.s32le(4, startSpeed).s32le(8, driveSpeed).s32le(12, line).s32le(16, buffer);
    f.s32le(28, target).s32le(32, travel);
    return f;
}

Frame Motion::PositionStartFrame(const MoveStartFields& in) {
    Frame f(1, 4);
    f.u8(2, in.axisMask).u8(3, 0x53).u8(4, static_cast<uint32_t>(in.servoMotor));
    for (int n = 1; n <= 3; ++n) f.s32le(9 + 4 * (n - 1), in.target[n]);
    if (in.fourthAxis) f.s32le(21, in.target[4]);
    for (int n = 1; n <= 4; ++n) {
        f.u8(24 + n, static_cast<uint32_t>(in.speedByDistance[n]));
        f.u8(28 + n, static_cast<uint32_t>(in.speedAdjustment[n]));
        f.s16be(33 + 2 * (n - 1), in.stepDriveSpeed[n]);
    }
    return f;
}

Frame Motion::CircleStartFrame(const MoveStartFields& in, int32_t relX, int32_t relY) {
    Frame f = PositionStartFrame(in);
    f.u8(1, 14).u8(2, 3).u8(4, 100).s32le(26, relX).s32le(30, relY);
    return f;
}

double Motion::ClampToWorkingLimits(int32_t axisType, double* position) {
    const ConfigSnapshot cfg = Config();
    if (position == nullptr) return 0.0;
    const int n = AxisConvertIndex(axisType);
    if (n == 0) return *position;
    const double res = settings_.Resolution(n);
    if (*position >= cfg->m_P_Work_Limit[n]) *position = cfg->m_P_Work_Limit[n] - 5 * res;
    if (cfg->m_N_Work_Limit[n] >= *position) *position = cfg->m_N_Work_Limit[n] + 5 * res;
    return *position;
}

// Wait mode 1 returns after completion, 2 at once. Any other mode is refused with 1 before
// anything is sent: an unwatched move would leave the machine busy or let the next move
// start over a running one. Non-finite targets, and a move whose completion watch cannot
// run, are refused with 1 as well.
int32_t Motion::SetPositionXyz(int32_t, double x, double y, double z, int32_t mode, double) {
    const ConfigSnapshot cfg = Config();
    PositionLock lock;
    PVX_MLOG("[SetPositionXyz] In\n");
    PVX_MLOG("[SetPositionXyz] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f\n", x, y, z);
    if (!lock.Owned() || m_CurrentMotionState.load() == E_KV8_MOTION_MOVETO) {
        PVX_MLOG("[SetPositionXyz] PVX_STATUS_MOTION_MOVING\n");
        PVX_MLOG("[SetPositionXyz] Out\n");
        return 158;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        PVX_MLOG("[SetPositionXyz] Target is not a number\n");
        PVX_MLOG("[SetPositionXyz] Out\n");
        return 1;
    }
    if (mode != 1 && mode != 2) {
        PVX_MLOG("[SetPositionXyz] WaitMode = %d not supported\n", mode);
        PVX_MLOG("[SetPositionXyz] Out\n");
        return 1;
    }
    // Without a watch to end it the move would leave the machine busy for good: a no-wait
    // move needs the motion-watch thread, and no move starts while that thread is told to exit.
    if (Workers().Completion().State() == PVX_THREAD_EXIT ||
        (mode == 2 && !Workers().Completion().Exists())) {
        PVX_MLOG("[SetPositionXyz] Motion watch not available\n");
        PVX_MLOG("[SetPositionXyz] Out\n");
        return 1;
    }

    m_MoveAxisMask.store(0);
    m_CurrentMotionState.store(E_KV8_MOTION_MOVETO);

    double target[5] = {0.0, x, y, z, 0.0};
    ClampToWorkingLimits(1, &target[1]);
    ClampToWorkingLimits(2, &target[2]);
    ClampToWorkingLimits(4, &target[3]);
    ClampToWorkingLimits(8, &m_FourthAxisTarget);
    target[4] = m_FourthAxisTarget;
    {
        std::lock_guard<std::mutex> lk(m_PosLock);
        for (int n = 1; n <= 4; ++n) m_PosThread[n] = target[n];
    }

    double res[5] = {};
    for (int n = 1; n <= 4; ++n) res[n] = settings_.Resolution(n);

    int32_t NowPos[5] = {};
    int32_t Pos_t[5] = {};
    StatusReply r;
    if (ReadStatus(&r)) {
        for (int n = 1; n <= 4; ++n) {
            NowPos[n] = SelectPositionCount(r, n, cfg->ISHAVE_AXISPATTERN, cfg->DEVICE_TYPE);
            Pos_t[n] = r.CommandedCount(n);
        }
    } else {
        std::lock_guard<std::mutex> lk(m_PosLock);
        for (int n = 1; n <= 4; ++n) {
            NowPos[n] = MmToCounts(m_NowPos[n], res[n]);
            Pos_t[n] = NowPos[n];
        }
    }

    int32_t target_pos[5] = {};
    int32_t Pos[5] = {};
    for (int n = 1; n <= 4; ++n) {
        target_pos[n] = MmToCounts(target[n], res[n]);
        const bool fromCurrent = (cfg->SERVOMOTOR & (1 << (n - 1))) != 0;
        Pos[n] = Difference(target_pos[n], fromCurrent ? NowPos[n] : Pos_t[n]);
        m_LastTargetCounts[n] = target_pos[n];
    }
    uint8_t mask = 0;
    for (int n = 1; n <= 3; ++n) {
        if (Magnitude(Pos[n]) > 2) mask = static_cast<uint8_t>(mask | (1u << (n - 1)));
    }
    PVX_MLOG("[SetPositionXyzNowPos] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f,Pos[4] = %.4f\n",
             NowPos[1] * res[1], NowPos[2] * res[2], NowPos[3] * res[3], NowPos[4] * res[4]);
    PVX_MLOG("[SetPositionXyzTagPos] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f,Pos[4] = %.4f\n",
             target[1], target[2], target[3], target[4]);

    int axes = 3;
    const bool fourth = m_MoveFourthAxis;
    if (fourth) {
        m_MoveFourthAxis = false;
        if (Magnitude(Pos[4]) > 20) mask = static_cast<uint8_t>(mask | 0x08);
        axes = 4;
    }
    m_MoveAxisMask.store(mask);

    // The speeds may be changed by another thread meanwhile: each is read once.
    int32_t driveSpeed[5] = {};
    int32_t startSpeed[5] = {};
    for (int n = 1; n <= 4; ++n) {
        driveSpeed[n] = settings_.MoveDriveSpeed(n);
        startSpeed[n] = settings_.MoveStartSpeed(n);
    }
    for (int n = 1; n <= axes; ++n) {
        const int32_t drive = fourth && cfg->IS_USEFOURTHSPEED == 1 ? driveSpeed[4] : driveSpeed[n];
        const Frame profile =
            PositionProfileFrame(n, startSpeed[n], drive, cfg->m_SetPotion_Line[n],
                                 cfg->m_SetPotion_Buffer[n], target_pos[n], Pos[n]);
        PVX_MLOG(
            "[SetPositionXyz] m_SetPotion_StartSpeed[%d] = %d,m_SetPotion_DriveSpeed[%d] = %d\n", n,
            startSpeed[n], n, driveSpeed[n]);
        Send_Command(0, profile);
        platform::SleepMs(6);
    }

    // Clear the previous completion report before the start; bounded, the move goes on.
    int passes = 0;
    for (;;) {
        uint8_t rx[40] = {};
        m_KV8_Serial.CopyRx(rx, sizeof rx);
        if (rx[39] == 0) break;
        if (passes == kCompletionClearPasses) {
            PVX_MLOG("[SetPositionXyz] Completion status not cleared = %d\n", rx[39]);
            break;
        }
        ++passes;
        SendSharedFrame([](Frame& f) { f.u8(0, 4).u8(1, 11); });
        platform::SleepMs(10);
    }
    platform::SleepMs(10);

    MoveStartFields fields;
    fields.axisMask = mask;
    fields.servoMotor = cfg->SERVOMOTOR;
    fields.fourthAxis = fourth;
    for (int n = 1; n <= 4; ++n) {
        fields.target[n] = target_pos[n];
        fields.speedByDistance[n] = SpeedByDistance(Pos[n], cfg->m_SetPotion_Line[n], 10);
        fields.speedAdjustment[n] = cfg->m_Speed_Adjustment[n];
        fields.stepDriveSpeed[n] = SaturateToInt32(driveSpeed[n] * res[n] * 50);
    }
    Frame start;
    if (m_CircleNext) {
        m_CircleNext = false;
        m_CircleCounts[1] = Difference(m_CircleCounts[1], NowPos[1]);
        m_CircleCounts[2] = Difference(m_CircleCounts[2], NowPos[2]);
        start = CircleStartFrame(fields, m_CircleCounts[1], m_CircleCounts[2]);
    } else {
        start = PositionStartFrame(fields);
    }
    g_AbortRequested.store(false);
    m_MoveAbortMark.store(AbortMark());
    m_MoveReplyMark.store(m_KV8_Serial.ReplyCount());
    Send_Command(0, start);
    m_MoveStartTick.store(platform::TickMs());
    platform::SleepMs(3);

    int32_t result = 0;
    if (mode == 2) {
        PVX_MLOG("[SetPositionXyz] Nowait SetEvent\n");
        PVX_MLOG("[SetPositionXyz] Nowait move!\n");
        PVX_MLOG("[SetPositionXyz] Out Success Nowait\n");
        m_NowaitPhase.store(0);
        g_MotionWatchKind.store(1);
        Workers().Completion().SetStateUnlessExit(PVX_THREAD_RUNNING);
        m_MoveWatchArmed.store(true);
        Workers().Completion().Signal();
    } else {
        PVX_MLOG("[SetPositionXyz] Out Success Wait Mode\n");
        Workers().Completion().SetStateUnlessExit(PVX_THREAD_RUNNING);
        m_MoveWatchArmed.store(true);
        m_NowaitPhase.store(0);
        // Success only when the move reached its target: a failure report, the time-out and
        // an abort answer 1 (their events are raised as for a move without waiting).
        if (!UpdateMotionState()) {
            PVX_MLOG("[SetPositionXyz] Wait Mode move not completed\n");
            result = 1;
        }
        Workers().Completion().SetStateUnlessExit(PVX_THREAD_PAUSED);
    }
    PVX_MLOG("[SetPositionXyz] Out\n");
    return result;
}

// A call that is not accepted as a move leaves the fourth-axis request as it was before, so
// a refused request never moves the fourth axis with a later XYZ move.
int32_t Motion::SetPositionXyza(int32_t unused, double x, double y, double z, double a,
                                int32_t mode, double unused2) {
    PositionLock lock;
    PVX_MLOG("[SetPositionXyza] SetPositionXyza\n");
    if (!lock.Owned()) return SetPositionXyz(unused, x, y, z, mode, unused2);  // 158
    if (!std::isfinite(a)) {
        PVX_MLOG("[SetPositionXyza] Target is not a number\n");
        return 1;
    }
    const bool previousFlag = m_MoveFourthAxis;
    const double previousTarget = m_FourthAxisTarget;
    m_MoveFourthAxis = true;
    m_FourthAxisTarget = a;
    const int32_t result = SetPositionXyz(unused, x, y, z, mode, unused2);
    if (result != 0) {
        m_MoveFourthAxis = previousFlag;
        m_FourthAxisTarget = previousTarget;
    }
    return result;
}

int32_t Motion::SetPositionEx(int32_t axisType, double target, int32_t mode, double unused) {
    PVX_MLOG("[SetPositionEx] In\n");
    if (!std::isfinite(target)) {
        PVX_MLOG("[SetPositionEx] Target is not a number\n");
        return 1;
    }
    double pos[5];
    {
        std::lock_guard<std::mutex> lk(m_PosLock);
        for (int n = 0; n <= 4; ++n) pos[n] = m_LastReadPos[n];
    }
    pos[AxisConvertIndex(axisType)] = target;
    const int32_t result = SetPositionXyza(0, pos[1], pos[2], pos[3], pos[4], mode, unused);
    PVX_MLOG("[SetPositionEx] Out\n");
    return result;
}

int32_t Motion::SetPositionXyzCache(int32_t, int32_t, int32_t) {
    PVX_MLOG("SetPositionXyzCache : start\n");
    PVX_MLOG("SetPositionXyzCache : end\n");
    return 0;
}

// Values whose counts do not fit the controller's 32-bit fields are refused with 1 and
// change nothing.
int32_t Motion::SetCircleInterpolate(double a, double b, double c) {
    OperationLock lock(g_SetPositionMutex);
    PVX_MLOG("SetCircleInterpolate : start\n");
    const double values[4] = {0.0, a, b, c};
    int32_t counts[4] = {};
    for (int n = 1; n <= 3; ++n) {
        if (!MmToCounts(values[n], settings_.Resolution(n), &counts[n])) {
            PVX_MLOG("SetCircleInterpolate : value out of range\n");
            return 1;
        }
    }
    m_CircleNext = true;
    for (int n = 1; n <= 3; ++n) m_CircleCounts[n] = counts[n];
    PVX_MLOG("SetCircleInterpolate : end\n");
    return 0;
}

}  // namespace pvx
