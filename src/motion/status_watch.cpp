// Status polling, position readout, the move-completion watch and the input watch.
#include "motion/status_watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PVX.h"
#include "frames/dio.h"
#include "frames/motion_frames.h"
#include "log/log_file.h"
#include "machine/error_log.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

// WaitForCompletion tests this bit before kCompletionFailed, so a byte with both set, 0x30, counts
// as done.
constexpr uint8_t kCompletionAxesDone = 0x10;
constexpr uint8_t kCompletionFailed = 0x20;
// Limit for one WaitForCompletion call; each pass of the completion watch starts it anew.
constexpr uint32_t kCompletionTimeoutMs = 10000;
constexpr uint32_t kSafetyConfirmMs = 100;
// Bits 1, 3, 5 and 7 must be set together: 0xAA is a trip, 0xA8 is not.
constexpr int32_t kSafetyTripBits = 0xAA;            // of status byte 58
// Settle multiplies this by the resolution like a real precision: at 0.001 mm per count it allows
// 10000 mm of error.
constexpr int32_t kIgnoredAxisPrecision = 10000000;  // counts: the axis never blocks settling
constexpr uint32_t kClosedPortIdleMs = 10;
// Longest wait for the next reply before a watch looks at its abort and exit words again.
constexpr uint32_t kReplyWaitSliceMs = 5;
constexpr uint32_t kVersionReplyWaitMs = 100;
constexpr uint8_t kVersionReplyType = 3;

}  // namespace

// ---- AxisReadout

int32_t AxisReadout::SelectPositionCount(const StatusReply& r, int n, int32_t axisPattern,
                                         int32_t deviceType) {
    // An axis outside 1..4 reads as 0 counts, the same value as a real zero position.
    if (n < 1 || n > 4) return 0;
    // On device type 1 the pattern is ignored for axes 1 to 3: axis 1 uses its scale, 2 and 3 the
    // commanded count. Axis 4 falls through to the pattern test.
    if (deviceType == 1 && n <= 3) return n == 1 ? r.ScaleCount(1) : r.CommandedCount(n);
    // Bit n-1 of the pattern says that axis n has a scale. Pattern 5 (binary 101) gives scale
    // counts for axes 1 and 3 and commanded counts for 2 and 4.
    return (axisPattern & (1 << (n - 1))) != 0 ? r.ScaleCount(n) : r.CommandedCount(n);
}

bool AxisReadout::ReadStatus(StatusReply* out) const {
    if (out == nullptr) return false;
    return core_.Link().ReadStatus(out);
}

// A controller in use (or no configuration read) that has sent no status reply since the
// start-up: the stored positions are none it reported. With IS_USELX9 0 configured the stored
// values are the answer.
bool AxisReadout::NoStatusYet() const {
    return core_.Link().AwaitingFirstStatus();
}

StoredPositions AxisReadout::Positions() const {
    // The whole set is copied under one lock, so a caller needing several axes gets values from
    // the same update, which repeated NowPosition calls would not ensure.
    std::lock_guard<std::mutex> lk(lock_);
    return positions_;
}

double AxisReadout::NowPosition(int n) const {
    std::lock_guard<std::mutex> lk(lock_);
    // The index is not checked here; callers must pass one that lies inside the array.
    return positions_.now[n];
}

int32_t AxisReadout::GetPositionXyz(double* x, double* y, double* z, double* moveTime) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (x == nullptr || y == nullptr || z == nullptr || moveTime == nullptr)
        return PVX_STATUS_FAILED;
    const MotionSettings& settings = core_.Settings();
    StatusReply r;
    const bool have = ReadStatus(&r);
    if (!have && NoStatusYet()) {
        PVX_MLOG("[GetPositionXyz] failed\n");
        return PVX_STATUS_FAILED;
    }
    {
        std::lock_guard<std::mutex> lk(lock_);
        StoredPositions& p = positions_;
        if (have) {
            for (int n = 1; n <= 3; ++n) {
                const double mm = SelectPositionCount(r, n, cfg->scaleAxes, cfg->deviceType) *
                                  settings.Resolution(n);
                p.now[n] = mm;
                p.lastRead[n] = mm;
            }
            if (cfg->deviceType != 1) {
                p.lastRead[4] = SelectPositionCount(r, 4, cfg->scaleAxes, cfg->deviceType) *
                                settings.Resolution(4);
            }
            p.now[4] = p.lastRead[4];
        } else {
            for (int n = 1; n <= 4; ++n) p.lastRead[n] = p.now[n];
        }
        *x = p.now[1];
        *y = p.now[2];
        *z = p.now[3];
    }
    if (!have) PVX_MLOG("[GetPositionXyz] failed\n");
    *moveTime = static_cast<double>(moveWatch_.MoveTime());
    return PVX_STATUS_OK;
}

int32_t AxisReadout::GetPositionEncPrfMulti(double* enc, double* prf) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (enc == nullptr || prf == nullptr) return PVX_STATUS_FAILED;
    StatusReply r;
    const bool have = ReadStatus(&r);
    if (!have && NoStatusYet()) {
        PVX_MLOG("[GetPositionEncPrfMulti] failed\n");
        return PVX_STATUS_FAILED;
    }
    {
        std::lock_guard<std::mutex> lk(lock_);
        for (int n = 1; n <= 4; ++n) {
            if (have) {
                const double res = core_.Settings().Resolution(n);
                enc[n] = r.ScaleCount(n) * res;
                prf[n] = r.CommandedCount(n) * res;
                const bool scaled = (cfg->scaleAxes & (1 << (n - 1))) != 0;
                positions_.now[n] = scaled ? enc[n] : prf[n];
                positions_.commanded[n] = prf[n];
            } else {
                enc[n] = positions_.now[n];
                prf[n] = positions_.commanded[n];
            }
        }
    }
    if (!have) PVX_MLOG("[GetPositionEncPrfMulti] failed\n");
    return PVX_STATUS_OK;
}

int32_t AxisReadout::GetEncoderXyz(int32_t* out) const {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (out == nullptr) return PVX_STATUS_FAILED;
    StatusReply r;
    if (!ReadStatus(&r)) {
        PVX_MLOG("[GetEncoderXyz] failed\n");
        return NoStatusYet() ? PVX_STATUS_FAILED : PVX_STATUS_OK;
    }
    for (int n = 1; n <= 3; ++n)
        out[n - 1] = SelectPositionCount(r, n, cfg->scaleAxes, cfg->deviceType);
    return PVX_STATUS_OK;
}

int32_t AxisReadout::GetPositionEx(int32_t axisType, double* out) const {
    if (out == nullptr || NoStatusYet()) return PVX_STATUS_FAILED;
    const int n = AxisConvertIndex(axisType);
    std::lock_guard<std::mutex> lk(lock_);
    *out = positions_.lastRead[n];
    return PVX_STATUS_OK;
}

// The latched positions belong to the probe watch, under its lock.
int32_t AxisReadout::GetPositionProbe(double* x, double* y, double* z, double* a) const {
    if (x == nullptr || y == nullptr || z == nullptr || a == nullptr) return PVX_STATUS_FAILED;
    const ProbePositions probe = probeWatch_.Positions();
    *x = probe.latched[0];
    *y = probe.latched[1];
    *z = probe.latched[2];
    *a = probe.latched[3];
    return PVX_STATUS_OK;
}

int32_t AxisReadout::GetDIO(int32_t kind, int32_t* out) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    // Kinds 2, 3, 7 and 258 name an input of the status reply; others are refused.
    if (out == nullptr || (kind != kDioInputByte33 && kind != kDioInputWord34 &&
                           kind != kDioInputByte40 && kind != kDioControllerOutputs))
        return PVX_STATUS_FAILED;
    StatusReply r;
    if (ReadStatus(&r)) {
        switch (kind) {
            case kDioInputByte33:
                *out = r.InputByte33();
                break;
            case kDioInputByte40:
                *out = r.InputByte40();
                break;
            case kDioInputWord34:
                *out = r.InputWord34();
                break;
            default:
                *out = r.InputWord36();
                break;
        }
        axisStatus_[0].store(r.SafetyByte());
        axisStatus_[1].store(r.AxisStatusByte());
        return PVX_STATUS_OK;
    }
    if (cfg->boardCount < 1) {
        PVX_MLOG("[GetDIO] failed\n");
        return PVX_STATUS_FAILED;
    }
    // Input report of the selected network light board (byte 0 = 5); the kind is not used.
    uint8_t rx[8] = {};
    LightBoardLink& boards = boards_;
    if (!boards.CopyLastReply(rx, sizeof rx)) return PVX_STATUS_FAILED;  // no whole reply yet
    return ReadBoardInputReport(rx, boards.BoardIsKind8(boards.SelectedBoard()), out) ? 0 : 1;
}

int32_t AxisReadout::GetAxisStatus(int32_t* out) const {
    if (out == nullptr || NoStatusYet()) return PVX_STATUS_FAILED;
    out[0] = axisStatus_[0].load();
    out[1] = axisStatus_[1].load();
    return PVX_STATUS_OK;
}

// The 20 reply bytes are copied as they are (type byte first, no terminator added); on
// time-out the text "timeout" is written with a terminating zero (8 bytes).
int32_t AxisReadout::GetFirmwareVersion(char* out) {
    if (out == nullptr) return PVX_STATUS_FAILED;
    WorkerThread& poll = workers_.StatusRequest();
    poll.SetStateUnlessExit(kWorkerPaused);
    platform::SleepMs(3);
    const Frame request = FirmwareVersionRequestFrame();
    for (int i = 0; i < 3; ++i) {
        core_.Link().ClearReplyType();
        core_.Send_Command(0, request);
        platform::SleepMs(30);
    }
    bool replied = VersionReplied();
    if (!replied) {
        core_.Send_Command(0, request);
        replied = VersionReplied();
    }
    if (!replied) {
        std::memcpy(out, "timeout", 8);
    } else {
        uint8_t reply[20] = {};
        core_.Link().CopyReply(reply, sizeof reply);
        std::memcpy(out, reply, sizeof reply);
    }
    poll.ResumeIfPaused();
    poll.Signal();
    return PVX_STATUS_OK;
}

bool AxisReadout::VersionReplied() const {
    const uint64_t start = platform::MonotonicMs();
    for (;;) {
        const uint64_t seen = core_.Link().ReplyCount();
        const uint8_t type = core_.Link().ReplyType();
        if (type == kVersionReplyType || type == StatusReply::kTypeStatus) return true;
        const uint64_t waited = platform::MonotonicMs() - start;
        if (waited > kVersionReplyWaitMs) return false;
        WaitForReply(seen, static_cast<uint32_t>(kVersionReplyWaitMs + 1 - waited));
    }
}

// Accepts exactly one axis bit: 4 gives 3, while a combination such as 3 (X and Y) gives 0.
// Callers treat 0 as invalid or use it as the index of the unused element.
int16_t AxisReadout::AxisConvertIndex(int32_t axisType) {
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

// The inverse of AxisConvertIndex: index 3 gives axis bit 4, and an index outside 1..4 gives 0.
int32_t AxisReadout::IndexConvertAxis(int32_t index) {
    if (index >= 1 && index <= 4) return 1 << (index - 1);
    PVX_MLOG("IndexConvertAxis failed,Index = %d,AxisTypes = %d\n", index, 0);
    return 0;
}

// A status request every 3 ms while the port is open; while it is closed the loop only
// re-tests its state word every 10 ms.
void AxisReadout::RequestStatusLoop() {
    while (workers_.StatusRequest().State() == kWorkerRunning) {
        if (!core_.Link().PortOpen()) {
            platform::SleepMs(kClosedPortIdleMs);
            continue;
        }
        platform::SleepMs(3);
        core_.SendSharedFrame(FillStatusRequest);
    }
}

void AxisReadout::WaitForReply(uint64_t seen, uint32_t ms) const {
    core_.Link().WaitForReply(seen, ms);
}

void AxisReadout::UpdateMotionStateIO() {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    bool armed = false;
    while (workers_.InputWatch().State() == kWorkerRunning) {
        platform::SleepMs(3);
        ReadInputs();
        if (cfg->footSwitchWatched == 1) WatchFootSwitch(*cfg, &armed);
        WatchSafety();
    }
}

void AxisReadout::ReadInputs() {
    int32_t word = inputWord_.load();
    GetDIO(kDioInputWord34, &word);
    inputWord_.store(word);
}

// A held switch triggers once: it must be released before it triggers again.
void AxisReadout::WatchFootSwitch(const MotionConfig& cfg, bool* armed) {
    const int32_t s = inputWord_.load() & cfg.footSwitchPattern;
    if (s == 0) {
        *armed = true;
        return;
    }
    if (!*armed || s != cfg.footSwitchPattern) return;
    if (cfg.footSwitchLightPlate == 1) platform::SleepMs(5);  // the OK-light pause
    PVX_MLOG("[UpdateMotionStateIO] One Foot Switch Trigger\n");
    *armed = false;
    core_.RaiseEvent(kFootSwitchEvent);
}

// A change counts once it lasts the confirmation time.
void AxisReadout::WatchSafety() {
    auto tripped = [this] { return (axisStatus_[0].load() & kSafetyTripBits) == kSafetyTripBits; };
    const bool now = tripped();
    if (now == safetyTripped_.load()) return;
    platform::SleepMs(kSafetyConfirmMs);
    ReadInputs();
    if (tripped() != now) return;
    const char text = now ? 1 : 0;
    core_.RaiseEvent(kSafetyInputEvent, &text, 1);
    safetyTripped_.store(now);
}

// ---- CompletionWatch

bool CompletionWatch::Busy() const {
    return state_.load() == E_KV8_MOTION_MOVETO;
}

void CompletionWatch::BeginMove() {
    // The mask is cleared before the state turns busy, so whoever sees the new move does not find
    // the previous move's mask.
    axisMask_.store(0);
    state_.store(E_KV8_MOTION_MOVETO);
}

void CompletionWatch::SetTargets(const double target[5]) {
    std::lock_guard<std::mutex> lk(lock_);
    // Element 0 of the caller's array is ignored; targets are indexed by axis number.
    for (int n = 1; n <= 4; ++n) targets_[n] = target[n];
}

void CompletionWatch::MarkStart(uint32_t abortMark, uint64_t replyMark) {
    // UpdateMotionState loads both marks once when it begins, so they must be set before the watch
    // is started.
    abortMark_.store(abortMark);
    replyMark_.store(replyMark);
}

uint32_t CompletionWatch::MoveTime() const {
    // The cast keeps the difference modulo 2^32, so a tick wrap during the move does no harm:
    // start 0xFFFFFFF0 and end 0x10 give 32 ms.
    return static_cast<uint32_t>(moveEndTick_.load() - moveStartTick_.load());
}

void CompletionWatch::Reset() {
    state_.store(0);
    watchStarted_.store(false);
}

bool CompletionWatch::UpdateMotionState() {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    if (phase_.load() != 0) return false;
    PVX_MLOG("[UpdateMotionState] In\n");
    // The abort count the move began with: an abort after its start frame, even one before
    // this watch began, ends the watch.
    uint32_t abortMark = abortMark_.load();
    const uint64_t replyMark = replyMark_.load();
    WorkerThread& thread = workers_.Completion();
    bool reached = false;
    while (thread.State() == kWorkerRunning) {
        const Outcome outcome = WaitForCompletion(&abortMark, replyMark);
        PVX_MLOG("[UpdateMotionState] Nowait Run End\n");
        const bool done = outcome == Outcome::Done;
        double target[5] = {};
        {
            std::lock_guard<std::mutex> lk(lock_);
            std::copy(std::begin(targets_), std::end(targets_), target);
        }
        double prfpos[4] = {};
        // A completion report is not enough: the axes must stand at the targets as well (a
        // report left latched, or a move cut short by a jog, reports done short of them).
        bool there = false;
        if (done && cfg->servoAxes != 0) there = Settle(*cfg, target, prfpos);
        if (done && cfg->servoAxes == 0) there = AtTargets(*cfg, target);
        if (done) RecordEndDistance();
        if (done && !there) PVX_MLOG("[UpdateMotionState] Target not reached\n");
        PVX_MLOG(
            "[UpdateMotionState] m_PosThread[1] = %.4f,m_PosThread[2] = %.4f,m_PosThread[3] = "
            "%.4f\n",
            target[1], target[2], target[3]);
        PVX_MLOG("[UpdateMotionState] Pos[1] = %.4f,Pos[2] = %.4f,Pos[3] = %.4f\n", prfpos[1],
                 prfpos[2], prfpos[3]);
        if (outcome == Outcome::Failed) {
            PVX_MLOG("[UpdateMotionState] Nowait Timeout\n");
            core_.RaiseEvent(kErrorEvent, texts::kTextNowaitTimeout);
        }
        reached = done && there;
        if (Busy()) {
            PVX_MLOG("[UpdateMotionState] Nowait CurrentMotionState E_KV8_MOTION_MOVETO\n");
            thread.SetStateUnlessExit(kWorkerPaused);
            EndWatchedMove();
            // Ended here even when the callback armed a new move: a no-wait move has signalled
            // this thread, and a waited one is watched by its caller, never by both.
            break;
        }
        PVX_MLOG("[UpdateMotionState] Nowait CurrentMotionState default\n");
    }
    // Paused before the move ended (a jog replaced it): end it, or the machine stays busy.
    if (thread.State() == kWorkerPaused) EndInterruptedMove();
    PVX_MLOG("[UpdateMotionState] Out\n");
    return reached;
}

// A completion byte left from before the start (a controller that went silent, say) is not
// this move's: only a reply stored after the start frame counts. Without a port the receive
// area is all there is.
CompletionWatch::Outcome CompletionWatch::WaitForCompletion(uint32_t* abortMark,
                                                            uint64_t replyMark) {
    ControllerLink& link = core_.Link();
    auto fresh = [&link, replyMark] { return !link.PortOpen() || link.ReplyCount() != replyMark; };
    const uint32_t start = platform::TickMs();
    const uint64_t unframedMark = link.Counters().bytesUnframed;
    StatusReply r;
    for (;;) {
        const uint64_t seen = link.ReplyCount();
        if (flags_.AbortedSince(*abortMark)) {
            *abortMark = flags_.AbortMark();
            flags_.SetAbortRequested(false);
            return Outcome::Aborted;
        }
        if (fresh() && readout_.ReadStatus(&r)) {
            const uint8_t c = r.CompletionByte();
            if ((c & kCompletionAxesDone) != 0 || c == axisMask_.load()) {
                link.ClearCompletion();
                doneTick_.store(platform::TickMs());
                return Outcome::Done;
            }
            if ((c & kCompletionFailed) != 0) {
                link.ClearCompletion();
                NoteErrorCondition(texts::kTextNowaitTimeout, ReportedFailureCondition(c));
                return Outcome::Failed;
            }
        }
        readout_.WaitForReply(seen, kReplyWaitSliceMs);
        if (static_cast<uint32_t>(platform::TickMs() - start) > kCompletionTimeoutMs) {
            NoteErrorCondition(
                texts::kTextNowaitTimeout,
                NoCompletionCondition(kCompletionTimeoutMs, link.ReplyCount() - replyMark,
                                      link.Counters().bytesUnframed - unframedMark));
            return Outcome::Failed;
        }
    }
}

// Good samples need not follow each other; bounded by the pass count, and a thread told to
// exit stops settling at once.
bool CompletionWatch::Settle(const MotionConfig& cfg, const double target[5], double prfpos[4]) {
    double tolerance[5] = {};
    for (int n = 1; n <= 4; ++n) {
        const int32_t precision =
            cfg.homingAxis[n] != 0 ? cfg.settleToleranceCounts[n] : kIgnoredAxisPrecision;
        tolerance[n] = precision * core_.Settings().Resolution(n);
    }
    const int32_t passes = cfg.settlePassesMax[1];
    const int32_t wanted = std::min(cfg.settlePassesMax[1], cfg.settlePassesGood);
    AxisReadout& readout = readout_;
    int32_t count = 0;
    int32_t good = 0;
    while (count < passes && workers_.Completion().State() != kWorkerExit) {
        platform::SleepMs(2);
        double moveTime = 0.0;
        readout.GetPositionXyz(&prfpos[1], &prfpos[2], &prfpos[3], &moveTime);
        const double fourth = readout.Positions().lastRead[4];
        bool ok = true;
        for (int n = 1; n <= 4; ++n) {
            const double pos = n <= 3 ? prfpos[n] : fourth;
            if (!(std::fabs(target[n] - pos) <= tolerance[n])) ok = false;
        }
        if (ok && ++good == wanted) {
            StampMoveEnd(platform::TickMs());
            return true;
        }
        ++count;
        PVX_MLOG("[UpdateMotionState] m_SetPotion_Count = %d\n", count);
    }
    return false;
}

bool CompletionWatch::AtTargets(const MotionConfig& cfg, const double target[5]) {
    StatusReply r;
    if (!readout_.ReadStatus(&r)) return false;
    const uint8_t mask = axisMask_.load();
    for (int n = 1; n <= 4; ++n) {
        if ((mask & (1u << (n - 1))) == 0 || cfg.homingAxis[n] == 0) continue;
        const int32_t still = n <= 3 ? 2 : 20;
        const double res = core_.Settings().Resolution(n);
        const double tolerance = (std::max(cfg.settleToleranceCounts[n], still) + 0.5) * res;
        const int32_t count = AxisReadout::SelectPositionCount(r, n, cfg.scaleAxes, cfg.deviceType);
        if (!(std::fabs(target[n] - count * res) <= tolerance)) return false;
    }
    return true;
}

// Settling time and the distance between the commanded and the current position.
void CompletionWatch::RecordEndDistance() {
    const uint32_t settled = platform::TickMs();
    settledTick_.store(settled);
    settleTime_.store(settled - doneTick_.load());
    const StoredPositions p = readout_.Positions();
    double sum = 0.0;
    for (int n = 1; n <= 3; ++n) {
        const double d = p.commanded[n] - p.now[n];
        sum += d * d;
    }
    std::lock_guard<std::mutex> lk(lock_);
    ptpDistance_ = sum > 0.0 ? std::sqrt(sum) : 0.0;
    ptpValid_ = true;
}

bool CompletionWatch::EndWatchedMove() {
    int32_t moving = E_KV8_MOTION_MOVETO;
    if (!state_.compare_exchange_strong(moving, 0)) return false;
    watchStarted_.store(false);
    phase_.store(2);
    core_.RaiseEvent(kMoveDoneEvent);
    return true;
}

void CompletionWatch::EndInterruptedMove() {
    // A move still being armed (its watch not yet started) is not interrupted.
    if (flags_.WatchKind() == kWatchGlueRun || !watchStarted_.load()) return;
    PVX_MLOG("[UpdateMotionState] Watch paused, move ended\n");
    EndWatchedMove();
}

void CompletionWatch::UpdateMotionStateEx() {
    if (phase_.load() != 1) return;
    PVX_MLOG("[UpdateMotionStateEx] In\n");
    PVX_MLOG("[UpdateMotionStateEx] Out\n");
}

int32_t CompletionWatch::GetPntsDistance(double* distance, int32_t* timeMs) {
    if (distance == nullptr || timeMs == nullptr) return PVX_STATUS_FAILED;
    std::lock_guard<std::mutex> lk(lock_);
    // Each result is handed out once. A second call before the next finished move gives -100 and
    // -1, still with PVX_STATUS_OK, so callers must check the values.
    if (ptpValid_) {
        const int32_t settle = static_cast<int32_t>(settleTime_.load());
        PVX_MLOG("[GetPntsDistance] PTPDistance = %.4f,spTimeCount = %d\n", ptpDistance_, settle);
        ptpValid_ = false;
        *distance = ptpDistance_;
        *timeMs = settle;
    } else {
        *distance = -100.0;
        *timeMs = -1;
    }
    return PVX_STATUS_OK;
}

}  // namespace pvx
