// The probe watch: turns the controller's probe reports into latched positions and one
// event 1001 per touch.
#include "motion/probe_watch.h"

#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

constexpr uint32_t kProbeWatchPeriodMs = 3;  // longest wait for the next reply
constexpr uint32_t kClearDelayMs = 400;      // state 2: before the latched positions are cleared
constexpr uint32_t kHitSettleDelayMs = 200;  // state 3: before the hit position is read

enum : uint8_t { kProbeIdle = 0, kProbeLatched = 1, kProbeClear = 2, kProbeComplete = 3 };

bool Running(const WorkerThread& thread) {
    return thread.State() == kWorkerRunning;
}

// Sleeps ms in short slices; false as soon as the probe thread is no longer running.
bool WaitWhileRunning(const WorkerThread& thread, uint32_t ms) {
    uint64_t end = platform::MonotonicMs() + ms;
    for (;;) {
        if (!Running(thread)) return false;
        uint64_t now = platform::MonotonicMs();
        if (now >= end) return true;
        uint64_t left = end - now;
        platform::SleepMs(left < 10 ? static_cast<uint32_t>(left) : 10u);
    }
}

// True once for every abort requested since *mark, which then moves on.
bool AbortedSinceAndMoveOn(const MotionFlags& flags, uint32_t* mark) {
    if (!flags.AbortedSince(*mark)) return false;
    *mark = flags.AbortMark();
    return true;
}

}  // namespace

ProbePositions ProbeWatch::Positions() const {
    std::lock_guard<std::mutex> lk(lock_);
    return positions_;
}

void ProbeWatch::StoreLatched(const double latched[4]) {
    std::lock_guard<std::mutex> lk(lock_);
    for (int i = 0; i < 4; ++i) positions_.latched[i] = latched[i];
}

void ProbeWatch::StoreHit(const double hit[3]) {
    std::lock_guard<std::mutex> lk(lock_);
    for (int i = 0; i < 3; ++i) positions_.hit[i] = hit[i];
}

void ProbeWatch::StoreLatchedCounts(const StatusReply& reply) {
    double latched[4] = {};
    for (int n = 1; n <= 4; ++n) {
        latched[n - 1] = reply.LatchedCount(n) * core_.Settings().Resolution(n);
    }
    StoreLatched(latched);
}

bool ProbeWatch::ClearLatched() {
    if (!WaitWhileRunning(workers_.ProbeWatch(), kClearDelayMs)) return false;
    const double zero[4] = {};
    StoreLatched(zero);
    return true;
}

bool ProbeWatch::ReportHit(bool* armed, uint32_t* abortMark) {
    if (!WaitWhileRunning(workers_.ProbeWatch(), kHitSettleDelayMs)) return false;
    *armed = false;
    if (AbortedSinceAndMoveOn(flags_, abortMark)) return true;
    double ProbeHitCompletePos[3] = {};
    double moveTime = 0.0;
    readout_.GetPositionXyz(&ProbeHitCompletePos[0], &ProbeHitCompletePos[1],
                            &ProbeHitCompletePos[2], &moveTime);
    StoreHit(ProbeHitCompletePos);
    PVX_MLOG("[UpdateMotionStateProbe] Probe hit\n");
    core_.RaiseEvent(kProbeHitEvent, "");
    return true;
}

// The next touch needs the probe to report idle first.
void ProbeWatch::Watch() {
    bool armed = false;
    uint32_t abortMark = flags_.AbortMark();
    while (Running(workers_.ProbeWatch())) {
        const uint64_t seen = core_.Link().ReplyCount();
        if (AbortedSinceAndMoveOn(flags_, &abortMark)) armed = false;
        StatusReply reply;
        if (readout_.ReadStatus(&reply)) {
            switch (reply.ProbeState()) {
                case kProbeIdle:
                    armed = true;
                    break;
                case kProbeLatched:
                    StoreLatchedCounts(reply);
                    break;
                case kProbeClear:
                    if (!ClearLatched()) return;
                    break;
                case kProbeComplete:
                    if (armed && !ReportHit(&armed, &abortMark)) return;
                    break;
                default:
                    break;
            }
        }
        readout_.WaitForReply(seen, kProbeWatchPeriodMs);
    }
}

}  // namespace pvx
