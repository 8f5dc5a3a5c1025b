// Status polling, position readout, the move-completion watch and the input watch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/texts.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

constexpr uint8_t kCompletionAxesDone = 0x10;
constexpr uint8_t kCompletionFailed = 0x20;
constexpr uint32_t kCompletionTimeoutMs = 10000;
constexpr uint32_t kSafetyConfirmMs = 100;
constexpr int32_t kIgnoredAxisPrecision = 10000000;  // counts: the axis never blocks settling
constexpr uint32_t kClosedPortIdleMs = 10;
// Longest wait for the next reply before a watch looks at its abort and exit words again.
constexpr uint32_t kReplyWaitSliceMs = 5;
constexpr uint32_t kVersionReplyWaitMs = 100;

}  // namespace

int32_t Motion::SelectPositionCount(const StatusReply& r, int n, int32_t axisPattern,
                                    int32_t deviceType) {
    if (n < 1 || n > 4) return 0;
    if (deviceType == 1 && n <= 3) return n == 1 ? r.ScaleCount(1) : r.CommandedCount(n);
    return (axisPattern & (1 << (n - 1))) != 0 ? r.ScaleCount(n) : r.CommandedCount(n);
}

bool Motion::ReadStatus(StatusReply* out) {
    if (out == nullptr) return false;
    m_KV8_Serial.CopyRx(out->bytes.data(), out->bytes.size());
    return out->IsStatus();
}

int32_t Motion::GetPositionXyz(int32_t, double* x, double* y, double* z, double* moveTime) {
    const ConfigSnapshot cfg = Config();
    if (x == nullptr || y == nullptr || z == nullptr || moveTime == nullptr) return 1;
    StatusReply r;
    const bool have = ReadStatus(&r);
    {
        std::lock_guard<std::mutex> lk(m_PosLock);
        if (have) {
            for (int n = 1; n <= 3; ++n) {
                const double mm =
                    SelectPositionCount(r, n, cfg->ISHAVE_AXISPATTERN, cfg->DEVICE_TYPE) *
                    settings_.Resolution(n);
                m_NowPos[n] = mm;
                m_LastReadPos[n] = mm;
            }
            if (cfg->DEVICE_TYPE != 1) {
                m_LastReadPos[4] =
                    SelectPositionCount(r, 4, cfg->ISHAVE_AXISPATTERN, cfg->DEVICE_TYPE) *
                    settings_.Resolution(4);
            }
            m_NowPos[4] = m_LastReadPos[4];
        } else {
            for (int n = 1; n <= 4; ++n) m_LastReadPos[n] = m_NowPos[n];
        }
        *x = m_NowPos[1];
        *y = m_NowPos[2];
        *z = m_NowPos[3];
    }
    if (!have) PVX_MLOG("[GetPositionEncPrfMulti] failed\n");
    *moveTime =
        static_cast<double>(static_cast<uint32_t>(m_MoveEndTick.load() - m_MoveStartTick.load()));
    return 0;
}

int32_t Motion::GetPositionEncPrfMulti(int32_t, double* enc, double* prf) {
    const ConfigSnapshot cfg = Config();
    if (enc == nullptr || prf == nullptr) return 1;
    StatusReply r;
    const bool have = ReadStatus(&r);
    {
        std::lock_guard<std::mutex> lk(m_PosLock);
        for (int n = 1; n <= 4; ++n) {
            if (have) {
                const double res = settings_.Resolution(n);
                enc[n] = r.ScaleCount(n) * res;
                prf[n] = r.CommandedCount(n) * res;
                m_NowPos[n] = (cfg->ISHAVE_AXISPATTERN & (1 << (n - 1))) != 0 ? enc[n] : prf[n];
                m_PrfPos[n] = prf[n];
            } else {
                enc[n] = m_NowPos[n];
                prf[n] = m_PrfPos[n];
            }
        }
    }
    if (!have) PVX_MLOG("[GetPositionEncPrfMulti] failed\n");
    return 0;
}

int32_t Motion::GetEncoderXyz(int32_t* out) {
    const ConfigSnapshot cfg = Config();
    if (out == nullptr) return 1;
    StatusReply r;
    if (!ReadStatus(&r)) {
        PVX_MLOG("[GetEncoderXyz] failed\n");
        return 0;
    }
    for (int n = 1; n <= 3; ++n)
        out[n - 1] = SelectPositionCount(r, n, cfg->ISHAVE_AXISPATTERN, cfg->DEVICE_TYPE);
    return 0;
}

int32_t Motion::GetPositionEx(int32_t axisType, double* out) {
    if (out == nullptr) return 1;
    const int n = AxisConvertIndex(axisType);
    std::lock_guard<std::mutex> lk(m_PosLock);
    *out = m_LastReadPos[n];
    return 0;
}

int32_t Motion::GetPositionProbe(int32_t, double* x, double* y, double* z, double* a) {
    if (x == nullptr || y == nullptr || z == nullptr || a == nullptr) return 1;
    std::lock_guard<std::mutex> lk(m_ProbeLock);
    *x = m_ProbeLatchPos[0];
    *y = m_ProbeLatchPos[1];
    *z = m_ProbeLatchPos[2];
    *a = m_ProbeLatchPos[3];
    return 0;
}

int32_t Motion::GetDIO(int32_t kind, int32_t* out) {
    const ConfigSnapshot cfg = Config();
    // Kinds 2, 3, 7 and 258 name an input of the status reply; others are refused.
    if (out == nullptr || (kind != 2 && kind != 3 && kind != 7 && kind != 258)) return 1;
    StatusReply r;
    if (ReadStatus(&r)) {
        switch (kind) {
            case 2:
                *out = r.InputByte33();
                break;
            case 7:
                *out = r.InputByte40();
                break;
            case 3:
                *out = r.InputWord34();
                break;
            default:
                *out = r.InputWord36();
                break;
        }
        m_AxisStatus[0].store(r.SafetyByte());
        m_AxisStatus[1].store(r.AxisStatusByte());
        return 0;
    }
    if (cfg->IS_USENUM < 1) {
        PVX_MLOG("[GetDIO] failed\n");
        return 1;
    }
    // Input report of the selected network light board (byte 0 = 5); the kind is not used.
    uint8_t rx[8] = {};
    CopyTcpReceive(rx, sizeof rx);
    return ParseBoardInputs(rx, BoardIsKind8(m_selectedIndex.load()), out) ? 0 : 1;
}

int32_t Motion::GetAxisStatus(int32_t* out) {
    if (out == nullptr) return 1;
    out[0] = m_AxisStatus[0].load();
    out[1] = m_AxisStatus[1].load();
    return 0;
}

// Pauses the status requests so that the next reply is the version reply. The 20 reply bytes
// are copied as they are (type byte first, no terminator added); on time-out the text
// "timeout" is written with a terminating zero (8 bytes).
int32_t Motion::GetFirmwareVersion(char* out) {
    if (out == nullptr) return 1;
    Workers().StatusRequest().SetStateUnlessExit(PVX_THREAD_PAUSED);
    platform::SleepMs(3);
    const Frame senddata(4, 3);
    for (int i = 0; i < 3; ++i) {
        m_KV8_Serial.SetRxByte(0, 0);
        Send_Command(0, senddata);
        platform::SleepMs(30);
    }
    // True when a reply came within the wait.
    auto poll = [this] {
        const uint64_t start = platform::MonotonicMs();
        for (;;) {
            const uint64_t seen = m_KV8_Serial.ReplyCount();
            uint8_t type = 0;
            m_KV8_Serial.CopyRx(&type, 1);
            if (type == 3 || type == 2) return true;
            const uint64_t waited = platform::MonotonicMs() - start;
            if (waited > kVersionReplyWaitMs) return false;
            WaitForReply(seen, static_cast<uint32_t>(kVersionReplyWaitMs + 1 - waited));
        }
    };
    bool replied = poll();
    if (!replied) {
        Send_Command(0, senddata);
        replied = poll();
    }
    if (!replied) {
        std::memcpy(out, "timeout", 8);
    } else {
        uint8_t reply[20] = {};
        m_KV8_Serial.CopyRx(reply, sizeof reply);
        std::memcpy(out, reply, sizeof reply);
    }
    Workers().StatusRequest().ResumeIfPaused();
    Workers().StatusRequest().Signal();
    return 0;
}

int32_t Motion::GetPntsDistance(double* distance, int32_t* timeMs) {
    if (distance == nullptr || timeMs == nullptr) return 1;
    std::lock_guard<std::mutex> lk(m_PosLock);
    if (m_PTPValid.load() != 0) {
        const int32_t settle = static_cast<int32_t>(m_SettleTime.load());
        PVX_MLOG("[GetPntsDistance] PTPDistance = %.4f,spTimeCount = %d\n", m_PTPDistance, settle);
        m_PTPValid.store(0);
        *distance = m_PTPDistance;
        *timeMs = settle;
    } else {
        *distance = -100.0;
        *timeMs = -1;
    }
    return 0;
}

int16_t Motion::AxisConvertIndex(int32_t axisType) {
    switch (axisType) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        case 8:
            return 4;
        default:
            PVX_MLOG("AxisConvertIndex failed,AxisTypes = %d,AxisNumber = %d\n", axisType, 0);
            return 0;
    }
}

int32_t Motion::IndexConvertAxis(int32_t index) {
    if (index >= 1 && index <= 4) return 1 << (index - 1);
    PVX_MLOG("IndexConvertAxis failed,Index = %d,AxisTypes = %d\n", index, 0);
    return 0;
}

// A status request every 3 ms while the port is open; while it is closed the loop only
// re-tests its state word every 10 ms.
void Motion::RequestStatusLoop() {
    while (Workers().StatusRequest().State() == PVX_THREAD_RUNNING) {
        if (!m_KV8_Serial.IsOpen()) {
            platform::SleepMs(kClosedPortIdleMs);
            continue;
        }
        platform::SleepMs(3);
        SendSharedFrame([](Frame& f) { f.u8(0, 4).u8(1, 1); });
    }
}

void Motion::WaitForReply(uint64_t seen, uint32_t ms) {
    if (!m_KV8_Serial.IsOpen()) {
        platform::SleepMs(1);
        return;
    }
    if (!m_KV8_Serial.WaitForReplyAfter(seen, ms) && !m_KV8_Serial.IsOpen()) platform::SleepMs(1);
}

bool Motion::UpdateMotionState() {
    const ConfigSnapshot cfg = Config();
    if (m_NowaitPhase.load() != 0) return false;
    PVX_MLOG("[UpdateMotionState] In\n");
    // The abort count the move began with: an abort after its start frame, even one before
    // this watch began, ends the watch.
    uint32_t abortMark = m_MoveAbortMark.load();
    // A completion byte left from before the start (a controller that went silent, say) is not
    // this move's: only a reply stored after the start frame counts. Without a port the receive
    // area is all there is.
    const uint64_t replyMark = m_MoveReplyMark.load();
    auto fresh = [this, replyMark] {
        return !m_KV8_Serial.IsOpen() || m_KV8_Serial.ReplyCount() != replyMark;
    };
    bool reached = false;
    while (Workers().Completion().State() == PVX_THREAD_RUNNING) {
        bool done = false;
        bool failed = false;
        const uint32_t start = platform::TickMs();
        StatusReply r;
        for (;;) {
            const uint64_t seen = m_KV8_Serial.ReplyCount();
            if (AbortedSince(abortMark)) {
                abortMark = AbortMark();
                g_AbortRequested.store(false);
                break;
            }
            if (fresh() && ReadStatus(&r)) {
                const uint8_t c = r.CompletionByte();
                if ((c & kCompletionAxesDone) != 0 || c == m_MoveAxisMask.load()) {
                    m_KV8_Serial.SetRxByte(39, 0);
                    m_DoneTick.store(platform::TickMs());
                    done = true;
                    break;
                }
                if ((c & kCompletionFailed) != 0) {
                    m_KV8_Serial.SetRxByte(39, 0);
                    failed = true;
                    break;
                }
            }
            WaitForReply(seen, kReplyWaitSliceMs);
            if (static_cast<uint32_t>(platform::TickMs() - start) > kCompletionTimeoutMs) {
                failed = true;
                break;
            }
        }
        PVX_MLOG("[UpdateMotionState] Nowait Run End\n");

        int32_t tempPrecision[5] = {};
        double res[5] = {};
        for (int n = 1; n <= 4; ++n) {
            tempPrecision[n] =
                cfg->HOME_MACHINE_AXIS[n] != 0 ? cfg->PRECISION_COUNT[n] : kIgnoredAxisPrecision;
            res[n] = settings_.Resolution(n);
        }
        double prfpos[4] = {};
        double target[5] = {};
        {
            std::lock_guard<std::mutex> lk(m_PosLock);
            std::copy(std::begin(m_PosThread), std::end(m_PosThread), target);
        }
        if (done && cfg->SERVOMOTOR != 0) {
            const int32_t passes = cfg->m_SetPotion_Count[1];
            const int32_t wanted = std::min(cfg->m_SetPotion_Count[1], cfg->SETPOSITION_NUMBER);
            int32_t count = 0;
            int32_t good = 0;
            // Bounded by the pass count; a thread told to exit stops settling at once.
            while (count < passes && Workers().Completion().State() != PVX_THREAD_EXIT) {
                platform::SleepMs(2);
                double moveTime = 0.0;
                GetPositionXyz(0, &prfpos[1], &prfpos[2], &prfpos[3], &moveTime);
                double fourth;
                {
                    std::lock_guard<std::mutex> lk(m_PosLock);
                    fourth = m_LastReadPos[4];
                }
                bool ok = true;
                for (int n = 1; n <= 4; ++n) {
                    const double pos = n <= 3 ? prfpos[n] : fourth;
                    if (!(std::fabs(target[n] - pos) <= tempPrecision[n] * res[n])) ok = false;
                }
                if (ok && ++good == wanted) {
                    m_MoveEndTick.store(platform::TickMs());
                    break;
                }
                ++count;
                PVX_MLOG("[UpdateMotionState] m_SetPotion_Count = %d\n", count);
            }
        }
        if (done) {
            const uint32_t settled = platform::TickMs();
            m_SettledTick.store(settled);
            m_SettleTime.store(settled - m_DoneTick.load());
            std::lock_guard<std::mutex> lk(m_PosLock);
            double sum = 0.0;
            for (int n = 1; n <= 3; ++n) {
                const double d = m_PrfPos[n] - m_NowPos[n];
                sum += d * d;
            }
            m_PTPDistance = sum > 0.0 ? std::sqrt(sum) : 0.0;
            m_PTPValid.store(1);
        }
        PVX_MLOG(
            "[UpdateMotionState] m_PosThread[1] = %.4f,m_PosThread[2] = %.4f,m_PosThread[3] = "
            "%.4f\n",
            target[1], target[2], target[3]);
        PVX_MLOG("[UpdateMotionState] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f\n", prfpos[1],
                 prfpos[2], prfpos[3]);
        if (failed) {
            PVX_MLOG("[UpdateMotionState] Nowait Timeout\n");
            RaiseEvent(500, 1, 1, texts::kTextNowaitTimeout);
        }
        reached = done;
        if (m_CurrentMotionState.load() == E_KV8_MOTION_MOVETO) {
            PVX_MLOG("[UpdateMotionState] Nowait CurrentMotionState E_KV8_MOTION_MOVETO\n");
            Workers().Completion().SetStateUnlessExit(PVX_THREAD_PAUSED);
            EndWatchedMove();
            // Ended here even when the callback armed a new move: a no-wait move has signalled
            // this thread, and a waited one is watched by its caller, never by both.
            break;
        }
        PVX_MLOG("[UpdateMotionState] Nowait CurrentMotionState default\n");
    }
    // Paused before the move ended (a jog replaced it): end it, or the machine stays busy.
    if (Workers().Completion().State() == PVX_THREAD_PAUSED) EndInterruptedMove();
    PVX_MLOG("[UpdateMotionState] Out\n");
    return reached;
}

bool Motion::EndWatchedMove() {
    int32_t moving = E_KV8_MOTION_MOVETO;
    if (!m_CurrentMotionState.compare_exchange_strong(moving, 0)) return false;
    m_MoveWatchArmed.store(false);
    m_NowaitPhase.store(2);
    RaiseEvent(56, 2, 6);
    return true;
}

void Motion::EndInterruptedMove() {
    // A move still being armed (its watch not yet started) is not interrupted.
    if (g_MotionWatchKind.load() == 0 || !m_MoveWatchArmed.load()) return;
    PVX_MLOG("[UpdateMotionState] Watch paused, move ended\n");
    EndWatchedMove();
}

void Motion::UpdateMotionStateEx() {
    if (m_NowaitPhase.load() != 1) return;
    PVX_MLOG("[UpdateMotionStateEx] In\n");
    PVX_MLOG("[UpdateMotionStateEx] Out\n");
}

void Motion::UpdateMotionStateIO() {
    const ConfigSnapshot cfg = Config();
    bool armed = false;
    auto readInputs = [this] {
        int32_t word = m_InputWord.load();
        GetDIO(3, &word);
        m_InputWord.store(word);
    };
    auto tripped = [this] { return (m_AxisStatus[0].load() & 0xAA) == 0xAA; };
    while (Workers().InputWatch().State() == PVX_THREAD_RUNNING) {
        platform::SleepMs(3);
        readInputs();
        if (cfg->IS_START_INPUT == 1) {
            const int32_t s = m_InputWord.load() & cfg->START_INPUT_PORT;
            if (s == 0) {
                armed = true;
            } else if (armed && s == cfg->START_INPUT_PORT) {
                if (cfg->IS_OKGLINT == 1) {
                    Send_Command(1, BuildLightPlateFrame(0xFF));
                    platform::SleepMs(5);
                }
                PVX_MLOG("[UpdateMotionStateIO] One Foot Switch Trigger\n");
                armed = false;
                RaiseEvent(0, 3, 1);
            }
        }
        const bool now = tripped();
        if (now != m_SafetyTripped.load()) {
            platform::SleepMs(kSafetyConfirmMs);
            readInputs();
            if (tripped() == now) {
                const char text = now ? 1 : 0;
                RaiseEvent(9, 3, 0, &text, 1);
                m_SafetyTripped.store(now);
            }
        }
    }
}

}  // namespace pvx
