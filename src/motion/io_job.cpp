// Digital I/O, trigger lights, trigger counters and the job commands of the controller.
#include "motion/io_job.h"

#include "frames/dio.h"
#include "frames/job_frames.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"

namespace pvx {

// ---- shared helper of the I/O, scan and glue operations

void MotionCore::SendPaced(const std::vector<PacedFrame>& frames) {
    // The wait follows each frame, the last one included, so the call blocks for the sum of the
    // waits: 5, 5 and 10 ms hold the caller for at least 20 ms.
    for (const PacedFrame& p : frames) {
        Send_Command(0, p.frame);
        platform::SleepMs(p.waitMs);
    }
}

// ---- operations

int32_t IoJob::SetDIO(int32_t selector, int32_t value) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    // The comparison must run before the controller branch stores the value, or a change would no
    // longer show. A repeated value queues nothing for the boards.
    if (cfg->boardCount > 0 && value != outputWord_.load()) {
        outputWord_.store(value);
        boards_.QueueSelectedBoardOutputs(
            [&](Frame& f, bool kind8) { FillBoardOutputsFrame(f, kind8, value); });
    }
    if (selector == kDioControllerOutputs) {
        outputWord_.store(value);
        core_.SendSharedFrame([&](Frame& f) { FillControllerOutputsFrame(f, value); });
        platform::SleepMs(5);
    }
    return PVX_STATUS_OK;
}

int32_t IoJob::SetTriggerLight(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                               const double* levels) {
    std::vector<PacedFrame> frames;
    // All frames are built before the first is sent, so refused input sends nothing and leaves the
    // flag as it was.
    if (!TriggerLightFrames(count, s1, s2, s3, levels, &frames)) {
        PVX_MLOG("[SetTriggerLight] invalid count %d, settings or levels, refused\n", count);
        return PVX_STATUS_FAILED;
    }
    triggerLightSet_.store(true);
    core_.SendPaced(frames);
    return PVX_STATUS_OK;
}

int32_t IoJob::GetTriggleCount(int32_t* counts, int32_t* area) {
    if (counts == nullptr || area == nullptr) return PVX_STATUS_FAILED;
    uint8_t reply[kTriggerCountReplySize];
    // The reply is decoded from a local copy, so the receive area can take new data meanwhile.
    core_.Link().CopyReply(reply, sizeof reply);
    if (!ReadTriggerCountReply(reply, counts, area)) return PVX_STATUS_FAILED;
    PVX_MLOG("[GetTriggleCount] nArea = %d\n", *area);
    return PVX_STATUS_OK;
}

int32_t IoJob::StartPlcJob(const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                           int32_t f) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    PVX_MLOG("[StartPlcJob] In\n");
    if (a == nullptr || b == nullptr) {
        PVX_MLOG("[StartPlcJob] null job values, refused\n");
        return PVX_STATUS_FAILED;
    }
    workers_.StatusRequest().SetState(kWorkerPaused);
    // Exactly zero is accepted; only a negative Y position refuses the job.
    const double y = readout_.NowPosition(2);
    if (y < 0.0) {
        core_.RaiseEvent(kErrorEvent, texts::kTextJobPositionBelowZero);
        return PVX_STATUS_FAILED;
    }
    // Reset after the checks, so a refused start keeps the count of the running job.
    binCount_ = 0;
    core_.SendSharedFrame([&](Frame& fr) { FillPlcJobFrame(fr, a, b, c, d, e, f); });
    platform::SleepMs(5);
    // The fraction 0.1 lies between 0.01 and 0.21 and so selects gear 4; its sign makes the jog
    // positive.
    jogging_.Jog(cfg->plcJobJogAxis, 0.1);
    PVX_MLOG("[StartPlcJob] Out\n");
    return PVX_STATUS_OK;
}

int32_t IoJob::SendBinResult(const int32_t* bin) {
    PVX_MLOG("[SendBinResult] In\n");
    if (bin == nullptr) {
        PVX_MLOG("[SendBinResult] null bin, refused\n");
        return PVX_STATUS_FAILED;
    }
    // Wraps instead of overflowing after 2^31 results.
    binCount_ = static_cast<int32_t>(static_cast<uint32_t>(binCount_) + 1u);
    const int32_t count = binCount_;
    core_.SendSharedFrame([&](Frame& f) { FillBinResultFrame(f, *bin, count); });
    PVX_MLOG("[SendBinResult] m_IbinCount = %d\n", count);
    platform::SleepMs(5);
    PVX_MLOG("[SendBinResult] out\n");
    return PVX_STATUS_OK;
}

int32_t IoJob::CollectPos(bool on, int32_t value, uint16_t word) {
    // Unlike the PLC job and the bin results, this frame is built on its own and not in the link's
    // shared buffer.
    core_.Send_Command(0, CollectPosFrame(on, value, word));
    return PVX_STATUS_OK;
}

}  // namespace pvx
