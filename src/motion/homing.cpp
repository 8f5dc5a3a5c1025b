// Homing: zeroing, the controller's index search per axis, the watch of its end, the return to
// the pre-homing position and the working limits; the homed test and the message pump.
#include "motion/homing.h"

#include <cstdint>
#include <string>

#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace pvx {

namespace {

// IsHomed waits this long at most for a first status reply. After that the axes count as not
// homed, and the call still answers OK.
constexpr uint64_t kIsHomedWaitMs = 300;
constexpr uint64_t kHomeWatchMs = 25000;
// Upper bound of one wait for a reply. The loops wake at least this often, so messages are pumped
// and an abort is noticed even when no reply comes in.
constexpr uint32_t kReplyWaitSliceMs = 5;
// Set when the controller has ended the run. It says nothing about the single axes, whose own bits
// lie below it in the same byte.
constexpr uint8_t kHomeRunFinished = 0x10;
constexpr int32_t kHomeBit[5] = {0, 1, 2, 4, 8};  // home bit of axis 1..4 in the status reply
// HomingRefused returns this for "go on". It must stay different from the results 0 and 1 that
// HomeMachine passes to its caller.
constexpr int32_t kContinue = -1;

// Sleeps ms milliseconds in 1 ms steps; returns early when an abort after `mark` is requested.
void SleepUnlessAborted(const MotionFlags& flags, uint32_t ms, uint32_t mark) {
    // The end is fixed once, so steps that oversleep do not add up to a longer wait.
    const uint64_t end = platform::MonotonicMs() + ms;
    while (platform::MonotonicMs() < end && !flags.AbortedSince(mark)) platform::SleepMs(1);
}

// Axis numbers start at 1 throughout, so element 0 of the table is not looked at.
bool NoAxisHomes(const MotionConfig& cfg) {
    return cfg.homingAxis[1] == 0 && cfg.homingAxis[2] == 0 && cfg.homingAxis[3] == 0 &&
           cfg.homingAxis[4] == 0;
}

}  // namespace

void Homing::PumpHostMessages() {
    // A failed dispatch is reported to the host but not returned, so the wait loops that call this
    // carry on with their own abort and time-out checks.
    if (!platform::PumpMessages(flags_.AbortFlag())) {
        PVX_MLOG("----------DoEvents---------- : Exception");
        core_.RaiseEvent(kErrorEvent, texts::kTextDoEventsException);
    }
}

AxisProfile Homing::GearProfile(int n, int32_t choice) const {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    AxisProfile p;
    // An axis number outside the tables gets the default profile instead of an index past their
    // end.
    if (n < 0 || n > 4) return p;
    // A choice outside 0..4 (the loader's 100 for a missing key among them) homes with the
    // slowest gear rather than guessing at a faster one.
    if (choice < 0 || choice > 4) {
        PVX_MLOG("[HomeJogChoice] Axis = %d,JogChoice = %d out of range, slowest gear used\n", n,
                 choice);
        choice = 0;
    }
    // Homing choices count the other way round from the jog gears: choice 4 reads gear 0, the one
    // a jog takes above 0.81, and choice 1 reads gear 3.
    const int g = 4 - choice;
    p.drive = core_.Settings().JogDriveSpeed(*cfg, n, g);
    p.start = cfg->jogStartSpeed[n][g];
    p.accLine = cfg->jogAccLine[n][g];
    p.decLine = cfg->jogDecLine[n][g];
    p.accCurve = cfg->jogAccCurve[n][g];
    p.decCurve = cfg->jogDecCurve[n][g];
    return p;
}

int32_t Homing::ZeroPos(int32_t zeroPositions) {
    PVX_MLOG("[ZeroPos] In\n");
    // Just the low byte counts: 0x101 zeroes the positions as 1 does, while 0 and 2 go straight to
    // clearing the home flags.
    if ((zeroPositions & 0xFF) == 1) {
        // One frame per axis bit, each followed by 8 ms, so zeroing all four positions holds the
        // caller for at least 32 ms.
        for (int bit : {1, 2, 4, 8}) {
            core_.Send_Command(0, ZeroPositionFrame(bit));
            platform::SleepMs(8);
        }
        PVX_MLOG("[ZeroPos] All Pos ZeroPos\n");
    }
    // Only frames go out here. The state word is left alone; IsHomed, HomeMachine and Reset are
    // the methods that write it.
    core_.Send_Command(0, ClearHomeFlagsFrame());
    PVX_MLOG("[ZeroPos] All HomeFlag ZeroPos\n");
    PVX_MLOG("[ZeroPos] Out\n");
    return PVX_STATUS_OK;
}

int32_t Homing::IsHomed(bool* homed) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (homed == nullptr) return PVX_STATUS_FAILED;
    PVX_MLOG("[IsHomed] In\n");
    // With no axis taking part there is nothing to wait for, so the answer is "homed" without a
    // look at the status reply.
    if (NoAxisHomes(*cfg)) {
        PVX_MLOG("[IsHomed] No Axis Go Home E_GTS_HOME_FINISHED\n");
        state_.store(E_GTS_HOME_FINISHED);
        *homed = true;
        return PVX_STATUS_OK;
    }
    const uint32_t abortMark = flags_.AbortMark();
    StatusReply reply;
    // The reply count is taken before the reply is read. A reply that arrives between the two then
    // ends the next wait at once instead of being missed.
    uint64_t seen = core_.Link().ReplyCount();
    bool present = readout_.ReadStatus(&reply);
    const uint64_t start = platform::MonotonicMs();
    while (!present) {
        PumpHostMessages();
        // An abort leaves the loop with no reply present, which the test below turns into "not
        // homed".
        if (flags_.AbortedSince(abortMark)) break;
        readout_.WaitForReply(seen, kReplyWaitSliceMs);
        seen = core_.Link().ReplyCount();
        present = readout_.ReadStatus(&reply);
        const int delay = static_cast<int>(platform::MonotonicMs() - start);
        if (present) {
            PVX_MLOG("[IsHomed] normal break Delay = %d\n", delay);
        } else if (static_cast<uint64_t>(delay) > kIsHomedWaitMs) {
            PVX_MLOG("[IsHomed] timeout break Delay = %d\n", delay);
            break;
        }
    }
    bool allHomed = true;
    for (int n = 1; n <= 4; ++n) {
        if (cfg->homingAxis[n] != 1) continue;
        // present is tested before the reply, so a reply that was never filled is not evaluated.
        // With axes 1 and 3 taking part, a home byte of 0x05 passes and 0x01 does not, because the
        // bit of axis 3 (4) is missing.
        allHomed = allHomed && present && (reply.HomeByte() & kHomeBit[n]) != 0;
    }
    if (allHomed) {
        PVX_MLOG("[IsHomed] E_GTS_HOME_FINISHED\n");
        state_.store(E_GTS_HOME_FINISHED);
    } else {
        PVX_MLOG("[IsHomed] Is No Go Home E_GTS_HOME_NONE\n");
        state_.store(E_GTS_HOME_NONE);
    }
    *homed = allHomed;
    PVX_MLOG("[IsHomed] Out\n");
    return PVX_STATUS_OK;
}

std::string Homing::HomeFailureText(uint8_t homeByte) const {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    // Element 0 is a filler that lets the axis number serve as the index.
    static const char* const kAxisText[5] = {"", texts::kTextHomeAxis1, texts::kTextHomeAxis2,
                                             texts::kTextHomeAxis3, texts::kTextHomeAxis4};
    std::string message;
    for (int n = 1; n <= 4; ++n) {
        // Axes that do not take part are never named. With all four taking part and a byte of
        // 0x12, bit 2 is set for axis 2 alone, so the text names axes 1, 3 and 4.
        if ((homeByte & (1u << (n - 1))) == 0 && cfg->homingAxis[n] == 1) {
            message += kAxisText[n];
        }
    }
    if (!message.empty()) message += texts::kTextHomeAxesFailed;
    return message;
}

int Homing::SendHomeProfiles(const MotionConfig& cfg) {
    int axisMask = 0;
    for (int n = 1; n <= 4; ++n) {
        if (cfg.homingAxis[n] != 1) continue;
        const int bit = AxisReadout::IndexConvertAxis(n);
        // The limits go off before the search because they are positions measured from the index
        // mark, which is not known yet. EnableWorkingLimits puts them back after the run.
        core_.Send_Command(0, LimitFrame(bit, 0, 0));
        platform::SleepMs(10);

        core_.Send_Command(0, HomeApproachFrame(bit, GearProfile(n, cfg.homeApproachChoice[n])));
        PVX_MLOG("[HomeFindIndex] m_Home_Speed_High Go Limit\n");
        platform::SleepMs(10);

        core_.Send_Command(0,
                           HomeIndexSearchFrame(bit, GearProfile(n, cfg.homeIndexSearchChoice[n]),
                                                cfg.homeTime[n]));
        PVX_MLOG("[HomeFindIndex] m_Home_Speed_High Go Limit and find index signal\n");
        platform::SleepMs(10);

        // The mask collects the axes that received profiles, and the start frame is built from it:
        // axes 1, 2 and 4 give 1 + 2 + 8 = 11.
        axisMask |= 1 << (n - 1);
    }
    return axisMask;
}

int32_t Homing::WatchHomeRun(uint32_t abortMark, StatusReply* reply) {
    // The time allowed is counted from here, after the pause that HomeFindIndex makes behind the
    // start frame, not from the start frame itself.
    const uint64_t watchStart = platform::MonotonicMs();
    for (;;) {
        // Taken before the pump and the read, so a reply that comes in while this pass works cuts
        // the wait at its end short.
        const uint64_t seen = core_.Link().ReplyCount();
        PumpHostMessages();
        // Tested right after the pump, so an abort raised by a host message takes effect in the
        // same pass, and before the finished bit, so the abort wins when both are there. The
        // request is consumed here.
        if (flags_.AbortedSince(abortMark)) {
            flags_.SetAbortRequested(false);
            return PVX_STATUS_FAILED;
        }
        // The reply that carries the finished bit stays in the caller's buffer; HomeFindIndex
        // takes the home bits of the axes from that same reply.
        if (readout_.ReadStatus(reply) && (reply->HomeByte() & kHomeRunFinished) != 0) {
            PVX_MLOG("[HomeFindIndex] Go Home Motion Done\n");
            return PVX_STATUS_OK;
        }
        if (readout_.SafetyTripped()) {
            platform::ShowMessageBox(texts::kTextSafetyTripped);
            return PVX_STATUS_FAILED;
        }
        if (platform::MonotonicMs() - watchStart > kHomeWatchMs) {
            PVX_MLOG("[HomeFindIndex] Go Home Timeout PVX_STATUS_FAILED\n");
            // The motion is aborted before the host is told, so the event handler does not run
            // while the search is still going on.
            abort_.AbortMotion();
            core_.RaiseEvent(kErrorEvent, texts::kTextHomeTimeout);
            return PVX_STATUS_FAILED;
        }
        readout_.WaitForReply(seen, kReplyWaitSliceMs);
    }
}

int32_t Homing::HomeFindIndex() {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PVX_MLOG("[HomeFindIndex] In\n");
    // A request left from earlier is dropped first and the mark taken after it, so only an abort
    // that comes later ends this run.
    flags_.SetAbortRequested(false);
    const uint32_t abortMark = flags_.AbortMark();
    PVX_MLOG("[HomeFindIndex] Limit no Enable\n");
    // Positions and home flags are cleared before the run, so the home bits read at its end are
    // those this run has set.
    ZeroPos(1);

    const int axisMask = SendHomeProfiles(*cfg);
    core_.Send_Command(0, HomeStartFrame(axisMask, cfg->servoAxes));
    PVX_MLOG("[HomeFindIndex] Starting, AxisAll = %d\n", axisMask);
    SleepUnlessAborted(flags_, 1000, abortMark);

    StatusReply reply;
    if (WatchHomeRun(abortMark, &reply) != 0) return PVX_STATUS_FAILED;

    // A finished run can still have failed on some axes. An empty text means that each
    // participating axis has its bit; otherwise the text goes to the host as the error event.
    const std::string message = HomeFailureText(reply.HomeByte());
    if (message.empty()) {
        PVX_MLOG("[HomeFindIndex] Go Home Success\n");
        PVX_MLOG("[HomeFindIndex] Out\n");
        return PVX_STATUS_OK;
    }
    core_.RaiseEvent(kErrorEvent, message.c_str());
    return PVX_STATUS_FAILED;
}

int32_t Homing::HomingRefused(bool goHome, const MotionConfig& cfg) {
    if (!goHome) {
        PVX_MLOG("[HomeMachine] bHomed No Need Reture\n");
        return PVX_STATUS_OK;
    }
    if (cfg.controllerInUse == 0) return PVX_STATUS_OK;
    PVX_MLOG("[HomeMachine] In\n");
    bool homed = false;
    // Besides answering, this call sets the state to finished or none, so a return further down
    // leaves the state matching what the controller reported.
    IsHomed(&homed);
    if (homed) {
        PVX_MLOG("[HomeMachine] IsHomed No Need Go Home\n");
        return PVX_STATUS_OK;
    }
    // The answer 3 from the host means cancel. The result is then 0, as for axes already homed; a
    // caller tells the two apart by State().
    if (core_.RaiseEvent(kHomeQueryEvent) == 3) {
        PVX_MLOG("[HomeMachine] Cancel\n");
        return PVX_STATUS_OK;
    }
    // The host's callback shut the library down while it answered: no homing on a closed link.
    if (!core_.Link().Opened()) {
        PVX_MLOG("[HomeMachine] Shut down during the homing question\n");
        return PVX_STATUS_FAILED;
    }
    if (readout_.SafetyTripped()) {
        platform::ShowMessageBox(texts::kTextSafetyTripped);
        return PVX_STATUS_FAILED;
    }
    return kContinue;
}

void Homing::ReadStartCounts(const MotionConfig& cfg, int32_t counts[5]) {
    StatusReply reply;
    // Without a status reply the counts keep the zeros HomeMachine has put there.
    if (!readout_.ReadStatus(&reply)) return;
    for (int n = 1; n <= 4; ++n) {
        // Bit n - 1 of the pattern belongs to axis n: a pattern of 5 takes the scale count for
        // axes 1 and 3 and the commanded count for 2 and 4.
        const bool hasScale = (cfg.scaleAxes & (1 << (n - 1))) != 0;
        counts[n] = hasScale ? reply.ScaleCount(n) : reply.CommandedCount(n);
    }
}

void Homing::ReadIndexCounts(int32_t counts[5]) {
    StatusReply reply;
    // The latched counts are those caught at the index marks. Without a reply the caller's zeros
    // stay, and the mm values logged are zero too.
    if (readout_.ReadStatus(&reply)) {
        for (int n = 1; n <= 4; ++n) counts[n] = reply.LatchedCount(n);
    }
    double mm[5] = {};
    for (int n = 1; n <= 4; ++n) mm[n] = counts[n] * core_.Settings().Resolution(n);
    PVX_MLOG("[HomeMachine] SavePos[1] = %d,SavePos[2] = %d,SavePos[3] = %d,SavePos[4] = %d\n",
             counts[1], counts[2], counts[3], counts[4]);
    PVX_MLOG(
        "[HomeMachine] PrinfPos[1] = %.4f,PrinfPos[2] = %.4f,PrinfPos[3] = %.4f,PrinfPos[4] = "
        "%.4f\n",
        mm[1], mm[2], mm[3], mm[4]);
}

int32_t Homing::ReturnToStart(const MotionConfig& cfg, const int32_t startCounts[5],
                              const int32_t indexCounts[5]) {
    const MotionSettings& settings = core_.Settings();
    // The pre-homing position in the coordinates whose zero is the index mark.
    double target[5] = {};
    for (int n = 1; n <= 4; ++n) {
        // A start count of 12000 with the index at 2000 and 0.001 mm per count gives a target of
        // 10 mm. The cast comes before the subtraction, so two far-apart counts cannot overflow 32
        // bits.
        target[n] = (static_cast<double>(startCounts[n]) - indexCounts[n]) * settings.Resolution(n);
    }
    // These are the values before axes that were not homed get their own target below.
    PVX_MLOG(
        "[HomeMachine] SetPos[1] = %.4fmm,SetPos[2] = %.4fmm,SetPos[3] = %.4fmm,SetPos[4] = "
        "%.4fmm\n",
        target[1], target[2], target[3], target[4]);
    if (cfg.deviceType != 0 && cfg.deviceType != 1) return PVX_STATUS_OK;

    // An axis that was not homed keeps its pre-homing count.
    for (int n = 1; n <= 4; ++n) {
        if (cfg.homingAxis[n] == 0) target[n] = startCounts[n] * settings.Resolution(n);
    }
    platform::SleepMs(20);
    const int32_t returned =
        positioning_.SetPositionXyza(target[1], target[2], target[3], target[4], 1);
    if (returned != 0) PVX_MLOG("[HomeMachine] Return move failed = %d\n", returned);
    return returned;
}

void Homing::EnableWorkingLimits(const MotionConfig& cfg) {
    for (int n = 1; n <= 4; ++n) {
        if (!Finished()) continue;
        const int bit = AxisReadout::IndexConvertAxis(n);
        const double res = core_.Settings().Resolution(n);
        core_.Send_Command(0, LimitFrame(bit, MmToCountsSigned(cfg.positiveWorkLimit[n], res),
                                         MmToCountsSigned(cfg.negativeWorkLimit[n], res)));
        platform::SleepMs(10);
        PVX_MLOG(
            "[HomeMachine] Limit Enable, m_P_Work_Limit[AxisNumber] = "
            "%f,m_N_Work_Limit[AxisNumber] = %f\n",
            cfg.positiveWorkLimit[n], cfg.negativeWorkLimit[n]);
    }
}

int32_t Homing::HomeMachine(bool goHome) {
    // One snapshot serves the checks, the start counts, the return move and the limits, so these
    // steps agree with each other even if the configuration is replaced meanwhile.
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    const int32_t refused = HomingRefused(goHome, *cfg);
    if (refused != kContinue) return refused;
    state_.store(E_GTS_HOME_RUNNING);

    int32_t startCounts[5] = {};
    // This has to come before HomeFindIndex, which zeroes the positions; afterwards the place to
    // return to could no longer be read.
    ReadStartCounts(*cfg, startCounts);
    if (HomeFindIndex() != 0) return PVX_STATUS_FAILED;

    int32_t indexCounts[5] = {};
    ReadIndexCounts(indexCounts);

    workers_.Completion().SetState(kWorkerRunning);
    PVX_MLOG("[HomeMachine] SetPositionXyz\n");
    // The axes are homed even when the return move fails; homing then answers 1.
    const int32_t returned = ReturnToStart(*cfg, startCounts, indexCounts);

    // The state must be set before the limits are sent: EnableWorkingLimits checks Finished() for
    // each axis and would skip them all.
    state_.store(E_GTS_HOME_FINISHED);
    EnableWorkingLimits(*cfg);
    PVX_MLOG("[HomeMachine] Out\n");
    return returned == 0 ? 0 : 1;
}

}  // namespace pvx
