// Homing: zeroing, the controller's index search per axis, the watch of its end, the return to
// the pre-homing position and the working limits; the homed test and the message pump.
#include <cstdint>
#include <string>

#include "host/texts.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace pvx {

namespace {

constexpr uint64_t kIsHomedWaitMs = 300;
constexpr uint64_t kHomeWatchMs = 25000;
constexpr uint32_t kReplyWaitSliceMs = 5;
constexpr uint8_t kHomeRunFinished = 0x10;

// Sleeps ms milliseconds in 1 ms steps; returns early when an abort after `mark` is requested.
void SleepUnlessAborted(uint32_t ms, uint32_t mark) {
    const uint64_t end = platform::MonotonicMs() + ms;
    while (platform::MonotonicMs() < end && !AbortedSince(mark)) platform::SleepMs(1);
}

}  // namespace

void Motion::DoEvents() {
    if (!platform::PumpMessages(g_AbortRequested)) {
        PVX_MLOG("----------DoEvents---------- : Exception");
        RaiseEvent(500, 1, 1, texts::kTextDoEventsException);
    }
}

void Motion::HomeJogChoice(int n, int32_t choice, int32_t* drive, int32_t* start, int32_t* accLine,
                           int32_t* decLine, int32_t* accCurve, int32_t* decCurve) {
    const ConfigSnapshot cfg = Config();
    if (n < 0 || n > 4) return;
    // A choice outside 0..4 (the loader's 100 for a missing key among them) homes with the
    // slowest gear rather than guessing at a faster one.
    if (choice < 0 || choice > 4) {
        PVX_MLOG("[HomeJogChoice] Axis = %d,JogChoice = %d out of range, slowest gear used\n", n,
                 choice);
        choice = 0;
    }
    const int g = 4 - choice;
    if (drive) *drive = settings_.JogDriveSpeed(*cfg, n, g);
    if (start) *start = cfg->m_Jog_StartSpeed[n][g];
    if (accLine) *accLine = cfg->m_Jog_AccLine[n][g];
    if (decLine) *decLine = cfg->m_Jog_DecLine[n][g];
    if (accCurve) *accCurve = cfg->m_Jog_AccCurve[n][g];
    if (decCurve) *decCurve = cfg->m_Jog_DecCurve[n][g];
}

int32_t Motion::ZeroPos(int32_t zeroPositions) {
    PVX_MLOG("[ZeroPos] In\n");
    if ((zeroPositions & 0xFF) == 1) {
        for (int bit : {1, 2, 4, 8}) {
            Frame f(1, 1);
            f.u8(2, static_cast<uint32_t>(bit)).u8(3, 5);
            Send_Command(0, f);
            platform::SleepMs(8);
        }
        PVX_MLOG("[ZeroPos] All Pos ZeroPos\n");
    }
    Frame flags(1, 1);
    flags.u8(2, 1).u8(3, 6);
    Send_Command(0, flags);
    PVX_MLOG("[ZeroPos] All HomeFlag ZeroPos\n");
    PVX_MLOG("[ZeroPos] Out\n");
    return 0;
}

int32_t Motion::IsHomed(bool* homed) {
    const ConfigSnapshot cfg = Config();
    if (homed == nullptr) return 1;
    PVX_MLOG("[IsHomed] In\n");
    bool isHomed[5] = {true, true, true, true, true};
    if (cfg->HOME_MACHINE_AXIS[1] == 0 && cfg->HOME_MACHINE_AXIS[2] == 0 &&
        cfg->HOME_MACHINE_AXIS[3] == 0 && cfg->HOME_MACHINE_AXIS[4] == 0) {
        PVX_MLOG("[IsHomed] No Axis Go Home E_GTS_HOME_FINISHED\n");
        m_HomeState.store(E_GTS_HOME_FINISHED);
        *homed = true;
        return 0;
    }
    const uint32_t abortMark = AbortMark();
    StatusReply reply;
    uint64_t seen = m_KV8_Serial.ReplyCount();
    bool present = ReadStatus(&reply);
    const uint64_t start = platform::MonotonicMs();
    while (!present) {
        DoEvents();
        if (AbortedSince(abortMark)) break;
        WaitForReply(seen, kReplyWaitSliceMs);
        seen = m_KV8_Serial.ReplyCount();
        present = ReadStatus(&reply);
        const int delay = static_cast<int>(platform::MonotonicMs() - start);
        if (present) {
            PVX_MLOG("[IsHomed] normal break Delay = %d\n", delay);
        } else if (static_cast<uint64_t>(delay) > kIsHomedWaitMs) {
            PVX_MLOG("[IsHomed] timeout break Delay = %d\n", delay);
            break;
        }
    }
    for (int n = 1; n <= 4; ++n) {
        if (cfg->HOME_MACHINE_AXIS[n] != 1) continue;
        isHomed[n] = present && (reply.HomeByte() & m_HomeBitMask[n]) != 0;
    }
    if (isHomed[1] && isHomed[2] && isHomed[3] && isHomed[4]) {
        PVX_MLOG("[IsHomed] E_GTS_HOME_FINISHED\n");
        m_HomeState.store(E_GTS_HOME_FINISHED);
        *homed = true;
    } else {
        PVX_MLOG("[IsHomed] Is No Go Home E_GTS_HOME_NONE\n");
        m_HomeState.store(E_GTS_HOME_NONE);
        *homed = false;
    }
    PVX_MLOG("[IsHomed] Out\n");
    return 0;
}

std::string Motion::HomeFailureText(uint8_t homeByte) const {
    const ConfigSnapshot cfg = Config();
    static const char* const kAxisText[5] = {"", texts::kTextHomeAxis1, texts::kTextHomeAxis2,
                                             texts::kTextHomeAxis3, texts::kTextHomeAxis4};
    std::string message;
    for (int n = 1; n <= 4; ++n) {
        if ((homeByte & (1u << (n - 1))) == 0 && cfg->HOME_MACHINE_AXIS[n] == 1) {
            message += kAxisText[n];
        }
    }
    if (!message.empty()) message += texts::kTextHomeAxesFailed;
    return message;
}

int32_t Motion::HomeFindIndex() {
    const ConfigSnapshot cfg = Config();
    PVX_MLOG("[HomeFindIndex] In\n");
    g_AbortRequested.store(false);
    const uint32_t abortMark = AbortMark();
    PVX_MLOG("[HomeFindIndex] Limit no Enable\n");
    ZeroPos(1);

    int axisAll = 0;
    for (int n = 1; n <= 4; ++n) {
        if (cfg->HOME_MACHINE_AXIS[n] != 1) continue;
        const int bit = IndexConvertAxis(n);
        Send_Command(0, LimitFrame(bit, 0, 0));
        platform::SleepMs(10);

        AxisProfile fast;
        HomeJogChoice(n, cfg->HOME_ADD_JOGCHOICE[n], &fast.drive, &fast.start, &fast.accLine,
                      &fast.decLine, &fast.accCurve, &fast.decCurve);
        Send_Command(0, AxisProfileFrame(2, bit, fast));
        PVX_MLOG("[HomeFindIndex] m_Home_Speed_High Go Limit\n");
        platform::SleepMs(10);

        AxisProfile search;
        HomeJogChoice(n, cfg->HOME_DEC_JOGCHOICE[n], &search.drive, &search.start, &search.accLine,
                      &search.decLine, &search.accCurve, &search.decCurve);
        Send_Command(0, AxisProfileFrame(3, bit, search, cfg->HOME_TIME[n]));
        PVX_MLOG("[HomeFindIndex] m_Home_Speed_High Go Limit and find index signal\n");
        platform::SleepMs(10);

        axisAll |= 1 << (n - 1);
    }

    Frame start(1, 6);
    start.u8(2, static_cast<uint32_t>(axisAll))
        .u8(3, 0x53)
        .u8(4, static_cast<uint32_t>(cfg->SERVOMOTOR))
        .u8(5, 0x0F);
    Send_Command(0, start);
    PVX_MLOG("[HomeFindIndex] Starting, AxisAll = %d\n", axisAll);
    SleepUnlessAborted(1000, abortMark);

    StatusReply reply;
    const uint64_t watchStart = platform::MonotonicMs();
    for (;;) {
        const uint64_t seen = m_KV8_Serial.ReplyCount();
        DoEvents();
        if (AbortedSince(abortMark)) {
            g_AbortRequested.store(false);
            return 1;
        }
        if (ReadStatus(&reply) && (reply.HomeByte() & kHomeRunFinished) != 0) {
            PVX_MLOG("[HomeFindIndex] Go Home Motion Done\n");
            break;
        }
        if (m_SafetyTripped.load()) {
            platform::ShowMessageBox(texts::kTextSafetyTripped);
            return 1;
        }
        if (platform::MonotonicMs() - watchStart > kHomeWatchMs) {
            PVX_MLOG("[HomeFindIndex] Go Home Timeout PVX_STATUS_FAILED\n");
            AbortMotion();
            RaiseEvent(500, 1, 1, texts::kTextHomeTimeout);
            return 1;
        }
        WaitForReply(seen, kReplyWaitSliceMs);
    }

    const std::string message = HomeFailureText(reply.HomeByte());
    if (message.empty()) {
        PVX_MLOG("[HomeFindIndex] Go Home Success\n");
        PVX_MLOG("[HomeFindIndex] Out\n");
        return 0;
    }
    RaiseEvent(500, 1, 1, message.c_str());
    return 1;
}

int32_t Motion::HomeMachine(bool goHome) {
    const ConfigSnapshot cfg = Config();
    if (!goHome) {
        PVX_MLOG("[HomeMachine] bHomed No Need Reture\n");
        return 0;
    }
    if (cfg->IS_USELX9 == 0) return 0;
    PVX_MLOG("[HomeMachine] In\n");
    bool homed = false;
    IsHomed(&homed);
    if (homed) {
        PVX_MLOG("[HomeMachine] IsHomed No Need Go Home\n");
        return 0;
    }
    if (RaiseEvent(501, 2, 3) == 3) {
        PVX_MLOG("[HomeMachine] Cancel\n");
        return 0;
    }
    if (m_SafetyTripped.load()) {
        platform::ShowMessageBox(texts::kTextSafetyTripped);
        return 1;
    }
    m_HomeState.store(E_GTS_HOME_RUNNING);

    int32_t getHomePos[5] = {};
    StatusReply reply;
    if (ReadStatus(&reply)) {
        for (int n = 1; n <= 4; ++n) {
            const bool hasScale = (cfg->ISHAVE_AXISPATTERN & (1 << (n - 1))) != 0;
            getHomePos[n] = hasScale ? reply.ScaleCount(n) : reply.CommandedCount(n);
        }
    }

    if (HomeFindIndex() != 0) return 1;

    int32_t savePos[5] = {};
    if (ReadStatus(&reply)) {
        for (int n = 1; n <= 4; ++n) savePos[n] = reply.LatchedCount(n);
    }
    double prinfPos[5] = {};
    for (int n = 1; n <= 4; ++n) prinfPos[n] = savePos[n] * settings_.Resolution(n);
    PVX_MLOG("[HomeMachine] SavePos[1] = %d,SavePos[2] = %d,SavePos[3] = %d,SavePos[4] = %d\n",
             savePos[1], savePos[2], savePos[3], savePos[4]);
    PVX_MLOG(
        "[HomeMachine] PrinfPos[1] = %.4f,PrinfPos[2] = %.4f,PrinfPos[3] = %.4f,PrinfPos[4] = "
        "%.4f\n",
        prinfPos[1], prinfPos[2], prinfPos[3], prinfPos[4]);

    Workers().Completion().SetState(PVX_THREAD_RUNNING);
    PVX_MLOG("[HomeMachine] SetPositionXyz\n");

    // The pre-homing position in the coordinates whose zero is the index mark.
    double movePos[5] = {};
    for (int n = 1; n <= 4; ++n) {
        movePos[n] = (static_cast<double>(getHomePos[n]) - savePos[n]) * settings_.Resolution(n);
    }
    PVX_MLOG(
        "[HomeMachine] SetPos[1] = %.4fmm,SetPos[2] = %.4fmm,SetPos[3] = %.4fmm,SetPos[4] = "
        "%.4fmm\n",
        movePos[1], movePos[2], movePos[3], movePos[4]);

    // The axes are homed even when the return move fails; homing then answers 1.
    int32_t returned = 0;
    if (cfg->DEVICE_TYPE == 0 || cfg->DEVICE_TYPE == 1) {
        for (int n = 1; n <= 4; ++n) {
            if (cfg->HOME_MACHINE_AXIS[n] == 0)
                movePos[n] = getHomePos[n] * settings_.Resolution(n);
        }
        platform::SleepMs(20);
        returned = SetPositionXyza(0, movePos[1], movePos[2], movePos[3], movePos[4], 1, 0.0);
        if (returned != 0) PVX_MLOG("[HomeMachine] Return move failed = %d\n", returned);
    }

    m_HomeState.store(E_GTS_HOME_FINISHED);

    for (int n = 1; n <= 4; ++n) {
        if (m_HomeState.load() != E_GTS_HOME_FINISHED) continue;
        const int bit = IndexConvertAxis(n);
        Send_Command(
            0, LimitFrame(bit, MmToCountsSigned(cfg->m_P_Work_Limit[n], settings_.Resolution(n)),
                          MmToCountsSigned(cfg->m_N_Work_Limit[n], settings_.Resolution(n))));
        platform::SleepMs(10);
        PVX_MLOG(
            "[HomeMachine] Limit Enable, m_P_Work_Limit[AxisNumber] = "
            "%f,m_N_Work_Limit[AxisNumber] = %f\n",
            cfg->m_P_Work_Limit[n], cfg->m_N_Work_Limit[n]);
    }
    PVX_MLOG("[HomeMachine] Out\n");
    return returned == 0 ? 0 : 1;
}

}  // namespace pvx
