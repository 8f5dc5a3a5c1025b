// Jogging: speed gears, the jog start with its limit frame and braking before the working limit,
// the stops, the probing approach and the jog limit watch of Workers().JogStop().
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

constexpr uint32_t kMinJogMs = 100;
constexpr int kBrakeFactor = 13;
constexpr int kProbeClearPasses = 200;  // 4/11 requests, 10 ms apart
// Speed fractions that select a gear: above 0.01, up to 1.01.
constexpr double kMinJogFraction = 0.01;
constexpr double kMaxJogFraction = 1.01;

using JogProfile = Motion::AxisProfile;

// Stop code of 1/5: every axis writes it in turn, so the fourth axis's setting is sent.
uint8_t JogStopCode(const int32_t (&stopMode)[5]) {
    uint8_t code = 0;
    for (int n = 1; n <= 4; ++n) code = stopMode[n] != 0 ? 0x49 : 0x4A;
    return code;
}

}  // namespace

Frame Motion::AxisProfileFrame(uint8_t sub, int axisBit, const AxisProfile& p, int32_t homeTime) {
    Frame f(1, 1);
    f.u8(2, static_cast<uint32_t>(axisBit)).u8(3, sub);
    f.s32le(4, p.start).s32le(8, p.drive).s32le(12, p.accCurve).s32le(16, p.accLine);
    f.s32le(20, p.decCurve).s32le(24, p.decLine);
    if (sub == 3) f.le16(28, static_cast<uint32_t>(homeTime) & 0xFFFFu);
    return f;
}

Frame Motion::LimitFrame(int axisBit, int32_t positive, int32_t negative) {
    Frame f(1, 1);
    f.u8(2, static_cast<uint32_t>(axisBit)).u8(3, 4).s32le(4, positive).s32le(8, negative);
    return f;
}

void Motion::GetJogSpeed(int n, double& speed, int32_t* drive, int32_t* start, int32_t* accLine,
                         int32_t* decLine, int32_t* accCurve, int32_t* decCurve) {
    const ConfigSnapshot cfg = Config();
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
    if (gear >= 0) {
        *drive = settings_.JogDriveSpeed(*cfg, n, gear);
        *start = cfg->m_Jog_StartSpeed[n][gear];
        *accLine = cfg->m_Jog_AccLine[n][gear];
        *decLine = cfg->m_Jog_DecLine[n][gear];
        *accCurve = cfg->m_Jog_AccCurve[n][gear];
        *decCurve = cfg->m_Jog_DecCurve[n][gear];
    }
    speed = 0.0;
}

bool Motion::GetRockerJogSpeed(int n, int32_t& deflection, int32_t* drive, int32_t* start,
                               int32_t* accLine, int32_t* decLine, int32_t* accCurve,
                               int32_t* decCurve) {
    const ConfigSnapshot cfg = Config();
    if (deflection > 1000) deflection = 1000;
    if (n < 0 || n > 4) return false;
    const double f = deflection / 1000.0;
    const int32_t d = static_cast<int32_t>(std::trunc(settings_.JogDriveSpeed(*cfg, n, 0) * f * f));
    int gear;
    if (d > settings_.JogDriveSpeed(*cfg, n, 1)) {
        gear = 0;
    } else if (d > settings_.JogDriveSpeed(*cfg, n, 2)) {
        gear = 1;
    } else if (d > settings_.JogDriveSpeed(*cfg, n, 3)) {
        gear = 2;
    } else if (d > settings_.JogDriveSpeed(*cfg, n, 4)) {
        gear = 3;
    } else if (d == 0) {
        return false;
    } else {
        gear = 4;
    }
    *drive = gear == 0 ? settings_.JogDriveSpeed(*cfg, n, 0) : d;
    *start = cfg->m_Jog_StartSpeed[n][gear];
    *accLine = cfg->m_Jog_AccLine[n][gear];
    *decLine = cfg->m_Jog_DecLine[n][gear];
    *accCurve = cfg->m_Jog_AccCurve[n][gear];
    *decCurve = cfg->m_Jog_DecCurve[n][gear];
    return true;
}

int32_t Motion::BrakeJogSpeed(int n, bool positive, int64_t dist, int32_t drive, int32_t start) {
    const int64_t ramp2 = (static_cast<int64_t>(drive) - start) * kBrakeFactor * 2;
    if (dist <= 0 || dist >= ramp2) return drive;
    // The Y axis runs one step slower toward its negative limit.
    const int64_t k = ramp2 / dist + ((n == 2 && !positive) ? 1 : 0);
    int64_t reduced = drive / k;
    if (reduced < start) reduced = start;
    return static_cast<int32_t>(reduced);
}

namespace {

struct JogRequest {
    int32_t axisType;
    bool positive;
    bool rocker;         // gear from the deflection instead of the speed fraction
    double speed;        // Jog
    int32_t deflection;  // JogRocker, magnitude
};

// The jog sequence of Jog and JogRocker, with the same log texts: limit frame, gear, braking,
// profile, start. A rocker deflection that yields no speed sends the limit frame only.
int32_t RunJog(Motion& m, const JogRequest& r) {
    if (m.Config()->DEVICE_TYPE != 3) {
        Motion::Workers().JogStop().SetState(PVX_THREAD_RUNNING);
        Motion::Workers().JogStop().Signal();
    }
    const int n = m.AxisConvertIndex(r.axisType);
    const int bit = n >= 1 && n <= 4 ? 1 << (n - 1) : 0;  // no second failure line
    m.m_JogAxis.store(n);
    m.m_JogDirPositive.store(r.positive ? 1 : 0);
    Motion::Workers().Completion().SetState(PVX_THREAD_PAUSED);

    const double res = m.Settings().Resolution(n);
    if (m.m_HomeState.load() == E_GTS_HOME_FINISHED) {
        m.Send_Command(0,
                       Motion::LimitFrame(bit, MmToCountsSigned(m.Config()->m_P_Work_Limit[n], res),
                                          MmToCountsSigned(m.Config()->m_N_Work_Limit[n], res)));
        PVX_MLOG(
            "[Jog] Limit Enable, m_P_Work_Limit[AxisNumber] = %f,m_N_Work_Limit[AxisNumber] = %f\n",
            m.Config()->m_P_Work_Limit[n], m.Config()->m_N_Work_Limit[n]);
    } else {
        m.Send_Command(0, Motion::LimitFrame(bit, 0, 0));
        PVX_MLOG("[Jog] Limit No Enable\n");
    }
    if (m.Config()->HOME_MACHINE_AXIS[n] == 0) return 0;

    double enc[5] = {}, prf[5] = {};
    m.GetPositionEncPrfMulti(0, enc, prf);

    JogProfile p;
    if (r.rocker) {
        int32_t deflection = r.deflection;
        if (!m.GetRockerJogSpeed(n, deflection, &p.drive, &p.start, &p.accLine, &p.decLine,
                                 &p.accCurve, &p.decCurve)) {
            return 0;
        }
    } else {
        double speed = r.speed;
        m.GetJogSpeed(n, speed, &p.drive, &p.start, &p.accLine, &p.decLine, &p.accCurve,
                      &p.decCurve);
    }

    if (m.Config()->DEVICE_TYPE != 3 && (m.Config()->SERVOMOTOR & bit) != 0) {
        const int64_t now = MmToCountsSigned(enc[n], res);
        const int64_t dist = r.positive
                                 ? MmToCountsSigned(m.Config()->m_P_Work_Limit[n], res) - now
                                 : now - MmToCountsSigned(m.Config()->m_N_Work_Limit[n], res);
        p.drive = Motion::BrakeJogSpeed(n, r.positive, dist, p.drive, p.start);
    }

    m.Send_Command(0, Motion::AxisProfileFrame(0, bit, p));
    m.m_JogSpeed.store(p.drive);
    platform::SleepMs(5);

    Frame go(1, r.positive ? 2 : 3);
    go.u8(2, static_cast<uint32_t>(bit)).u8(3, 0x53);
    m.m_JogStartTick.store(platform::TickMs());
    m.Send_Command(0, go);

    m.m_JogActive.store(1);
    PVX_MLOG("[Jog] Out,bJOGDir = %d\n", r.positive ? 1 : 0);
    return 0;
}

}  // namespace

int32_t Motion::Jog(int32_t axisType, double speed) {
    if (axisType != 1 && axisType != 2 && axisType != 4 && axisType != 8) {
        PVX_MLOG("[Jog] AxisType = %d invalid, refused\n", axisType);
        return 1;
    }
    // Only a fraction that selects a speed gear jogs; 0, NaN and values beyond 1 would start
    // a jog at 1 count per 20 ms.
    const double v = std::fabs(speed);
    if (!(v > kMinJogFraction && v <= kMaxJogFraction)) {
        PVX_MLOG("[Jog] Speed = %f invalid, refused\n", speed);
        return 1;
    }
    return RunJog(*this, {axisType, speed > 0, false, speed, 0});
}

int32_t Motion::JogRocker(int32_t axisType, int32_t deflection) {
    const int64_t magnitude = std::llabs(static_cast<long long>(deflection));
    const int32_t clamped = static_cast<int32_t>(magnitude > 1000 ? 1000 : magnitude);
    return RunJog(*this, {axisType, deflection >= 1, true, 0.0, clamped});
}

namespace {

// StopJog and StopJogAxis, with the same log texts: minimum jog time, then `repeat` stop frames 5
// ms apart.
int32_t RunStop(Motion& m, int axisByte, int repeat) {
    OperationLock lk(g_JogStopMutex);
    PVX_MLOG("[StopJog] In\n");
    const uint32_t stopTick = platform::TickMs();
    m.m_JogStopTick.store(stopTick);
    const uint32_t startTick = m.m_JogStartTick.load();
    PVX_MLOG("[StopJog] t_start = %d, t_end = %d\n", static_cast<int>(startTick),
             static_cast<int>(stopTick));
    m.m_JogActive.store(0);

    const uint32_t elapsed = stopTick - startTick;
    if (elapsed < kMinJogMs) {
        const uint32_t rest = kMinJogMs - elapsed;
        PVX_MLOG("[StopJog] PushButtonTime = %d\n", static_cast<int>(rest));
        platform::SleepMs(rest);
    }

    m.m_SendJogData.clear().u8(0, 1).u8(1, 5).u8(2, static_cast<uint32_t>(axisByte));
    m.m_SendJogData.u8(3, JogStopCode(m.Config()->JOG_STOP_MODE));
    for (int i = 0; i < repeat; ++i) {
        if (i > 0) platform::SleepMs(5);
        m.Send_Command(0, m.m_SendJogData);
    }

    Motion::Workers().JogStop().SetState(PVX_THREAD_PAUSED);
    PVX_MLOG("[StopJog] Out\n");
    return 0;
}

}  // namespace

int32_t Motion::StopJog() {
    return RunStop(*this, 0x0F, 1);
}

int32_t Motion::StopJogAxis(int32_t index) {
    return RunStop(*this, IndexConvertAxis(index), 5);
}

int32_t Motion::ProbeJog(int32_t axisIndex, double speed) {
    const ConfigSnapshot cfg = Config();
    if (axisIndex < 1 || axisIndex > 4) {
        PVX_MLOG("[ProbeJog] AxisIndex = %d invalid, refused\n", axisIndex);
        return 1;
    }
    if (!std::isfinite(speed)) {
        PVX_MLOG("[ProbeJog] Speed not finite, refused\n");
        return 1;
    }

    // Clear a probe state still reported before arming a new approach. An abort ends the
    // clearing without taking the abort from the other waits.
    const uint32_t abortMark = AbortMark();
    StatusReply reply;
    for (int pass = 0; ReadStatus(&reply) && reply.ProbeState() != 0; ++pass) {
        if (AbortedSince(abortMark)) return 1;
        if (pass >= kProbeClearPasses) {
            PVX_MLOG("[ProbeJog] Probe State Not Cleared, refused\n");
            return 1;
        }
        Send_Command(0, Frame(4, 11));
        platform::SleepMs(10);
    }

    int mask = 0, positiveMask = 0;
    for (int i = 0; i < 3; ++i) {
        const int32_t dir = m_ProbeDirection[i].load();
        if (dir == 0) continue;
        const int n = i + 1;
        const int bit = IndexConvertAxis(n);
        mask |= bit;
        if (dir == 1) positiveMask |= bit;
        Workers().Completion().SetState(PVX_THREAD_PAUSED);
        // The fraction is consumed by the first probing axis; later ones keep the values 1.
        JogProfile p;
        GetJogSpeed(n, speed, &p.drive, &p.start, &p.accLine, &p.decLine, &p.accCurve, &p.decCurve);
        p.drive = m_ProbeSpeed.load();
        Send_Command(0, AxisProfileFrame(0, bit, p));
        platform::SleepMs(5);
    }

    const int32_t returnCounts =
        MmToCountsSigned(settings_.ProbeReturnDistance(), settings_.Resolution(axisIndex));
    Frame probe(1, 12);
    probe.u8(2, static_cast<uint32_t>(mask))
        .u8(3, static_cast<uint32_t>(positiveMask))
        .s16be(4, returnCounts)
        .s16be(6, cfg->PROBE_RETURN_SPEED);
    Send_Command(0, probe);
    platform::SleepMs(3);
    return 0;
}

void Motion::JogLimitWatch() {
    const ConfigSnapshot cfg = Config();
    auto running = [] { return Workers().JogStop().State() == PVX_THREAD_RUNNING; };
    while (running()) {
        if (m_JogActive.load() == 0) {
            platform::SleepMs(2);
            continue;
        }
        while (m_JogActive.load() == 1 && running()) {
            const double brake = static_cast<double>(m_JogSpeed.load()) * kBrakeFactor;
            platform::SleepMs(3);
            double pos[4] = {}, moveTime = 0.0;
            GetPositionXyz(0, &pos[1], &pos[2], &pos[3], &moveTime);
            const int n = m_JogAxis.load();
            if (n < 1 || n > 3) continue;  // the fourth axis is not watched
            const double res = settings_.Resolution(n);
            if (res == 0.0) continue;
            const double remaining = m_JogDirPositive.load() != 0
                                         ? (cfg->m_P_Work_Limit[n] - pos[n]) / res
                                         : (pos[n] - cfg->m_N_Work_Limit[n]) / res;
            if (brake > remaining) {
                Frame stop(1, 20);
                stop.u8(2, static_cast<uint32_t>(IndexConvertAxis(n)));
                Send_Command(0, stop);
                platform::SleepMs(5);
                m_JogActive.store(0);
            }
        }
    }
}

}  // namespace pvx
