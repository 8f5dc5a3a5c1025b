// The probe watch: turns the controller's probe reports into latched positions and one
// event 1001 per touch.
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {

constexpr uint32_t kProbeWatchPeriodMs = 3;  // longest wait for the next reply
constexpr uint32_t kClearDelayMs = 400;      // state 2: before the latched positions are cleared
constexpr uint32_t kHitSettleDelayMs = 200;  // state 3: before the hit position is read

enum : uint8_t { kProbeIdle = 0, kProbeLatched = 1, kProbeClear = 2, kProbeComplete = 3 };

bool Running() {
    return Motion::Workers().ProbeWatch().State() == PVX_THREAD_RUNNING;
}

// Sleeps ms in short slices; false as soon as the probe thread is no longer running.
bool WaitWhileRunning(uint32_t ms) {
    uint64_t end = platform::MonotonicMs() + ms;
    for (;;) {
        if (!Running()) return false;
        uint64_t now = platform::MonotonicMs();
        if (now >= end) return true;
        uint64_t left = end - now;
        platform::SleepMs(left < 10 ? static_cast<uint32_t>(left) : 10u);
    }
}

}  // namespace

// An abort ends the touch under way (its hit is not reported) and the watch goes on: the next
// touch needs the probe to report idle first.
void Motion::UpdateMotionStateProbe() {
    bool armed = false;
    uint32_t abortMark = AbortMark();
    auto aborted = [&abortMark] {
        if (!AbortedSince(abortMark)) return false;
        abortMark = AbortMark();
        return true;
    };
    while (Running()) {
        const uint64_t seen = m_KV8_Serial.ReplyCount();
        if (aborted()) armed = false;
        StatusReply reply;
        if (ReadStatus(&reply)) {
            switch (reply.ProbeState()) {
                case kProbeIdle:
                    armed = true;
                    break;
                case kProbeLatched: {
                    std::lock_guard<std::mutex> lk(m_ProbeLock);
                    for (int n = 1; n <= 4; ++n) {
                        m_ProbeLatchPos[n - 1] = reply.LatchedCount(n) * settings_.Resolution(n);
                    }
                    break;
                }
                case kProbeClear: {
                    if (!WaitWhileRunning(kClearDelayMs)) return;
                    std::lock_guard<std::mutex> lk(m_ProbeLock);
                    for (double& p : m_ProbeLatchPos) p = 0.0;
                    break;
                }
                case kProbeComplete: {
                    if (!armed) break;
                    if (!WaitWhileRunning(kHitSettleDelayMs)) return;
                    armed = false;
                    if (aborted()) break;
                    double ProbeHitCompletePos[3] = {};
                    double moveTime = 0.0;
                    GetPositionXyz(0, &ProbeHitCompletePos[0], &ProbeHitCompletePos[1],
                                   &ProbeHitCompletePos[2], &moveTime);
                    {
                        std::lock_guard<std::mutex> lk(m_ProbeLock);
                        for (int i = 0; i < 3; ++i) m_ProbeHitPos[i] = ProbeHitCompletePos[i];
                    }
                    PVX_MLOG("[UpdateMotionStateProbe] Probe hit\n");
                    RaiseEvent(PVX_EVENT_PROBE_HIT, PVX_EVENT_TYPE_NOTIFICATION, 6, "");
                    break;
                }
                default:
                    break;
            }
        }
        WaitForReply(seen, kProbeWatchPeriodMs);
    }
}

}  // namespace pvx
