// Glue dispensing: path records, trigger-point tables, the run start and its end watch.
#include "motion/glue_job.h"

#include "frames/job_frames.h"
#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

constexpr uint32_t kGlueEndBits = 0x0F;  // glue-run state: the run has ended
constexpr uint32_t kReplyWaitSliceMs = 5;
// A first pause lets the controller clear the end report of an earlier run.
constexpr uint32_t kFirstPauseMs = 100;

}  // namespace

// Builds all frames before sending any, so a refused path sends nothing and leaves the earlier
// segment count in force.
int32_t GlueJob::LoadGluePath(const int32_t* segmentTypes, const int32_t* arcDirections,
                              const double* points, int32_t count) {
    std::vector<PacedFrame> frames;
    int32_t records = 0;
    if (!GluePathFrames(segmentTypes, arcDirections, points, count,
                        core_.Settings().Resolutions().data(), &frames, &records)) {
        PVX_MLOG("[LoadGluePath] invalid path (count %d), refused\n", count);
        return PVX_STATUS_FAILED;
    }
    // The count stays 0 while the frames go out, so a start during the transfer does not announce
    // the old count for a partly replaced path.
    segmentCount_ = 0;
    core_.SendPaced(frames);
    segmentCount_ = records;
    return PVX_STATUS_OK;
}

// Works like LoadGluePath with its own count, but converts with the resolution of axis 1 alone.
int32_t GlueJob::LoadPpsPoints(const int32_t* pointTypes, const double* points,
                               const int32_t* delays, const double* lightLevels, int32_t count) {
    std::vector<PacedFrame> frames;
    int32_t groups = 0;
    if (!TriggerPointFrames(pointTypes, points, delays, lightLevels, count,
                            core_.Settings().Resolution(1), &frames, &groups)) {
        PVX_MLOG("[LoadPpsPoints] invalid trigger points (count %d), refused\n", count);
        return PVX_STATUS_FAILED;
    }
    ppsGroupCount_ = 0;
    core_.SendPaced(frames);
    ppsGroupCount_ = groups;
    return PVX_STATUS_OK;
}

// Starts a run with the counts left by the last loads. Refused values return before anything is
// sent or the end watch is touched.
int32_t GlueJob::GlueDispenser(double a, double b, double c) {
    const MotionCore::ConfigSnapshot cfg = core_.Config();
    const MotionSettings& settings = core_.Settings();
    // The speeds may be set by another thread meanwhile: each is read once.
    const int32_t startSpeed = settings.MoveStartSpeed(1);
    const int32_t driveSpeed = settings.MoveDriveSpeed(1);
    const int32_t line = cfg->positionLine[1];
    Frame f;
    if (!GlueStartFrame(ppsGroupCount_, segmentCount_, startSpeed, driveSpeed, line, a, b, c,
                        settings.Resolutions().data(), &f)) {
        PVX_MLOG("[GlueDispenser] invalid start values, refused\n");
        return PVX_STATUS_FAILED;
    }
    PVX_MLOG(
        "[GlueDispenser] m_SetPotion_StartSpeed = %d, m_SetPotion_DriveSpeed = %d,"
        "m_SetPotion_Line = %d \n",
        startSpeed, driveSpeed, line);
    core_.Send_Command(0, f);
    platform::SleepMs(5);
    flags_.SetAbortRequested(false);
    // Stored before the Signal below, since GluedispenserDone loads this mark first and measures
    // later aborts against it.
    abortMark_.store(flags_.AbortMark());
    dispensingStarted_.store(true);
    workers_.Completion().SetState(kWorkerRunning);
    flags_.SetWatchKind(kWatchGlueRun);
    workers_.Completion().Signal();
    return PVX_STATUS_OK;
}

// Returns on an abort, an end report or the timeout, and does not tell the caller which.
void GlueJob::WaitForRunEnd(uint32_t abortMark) {
    const uint32_t start = platform::TickMs();
    for (;;) {
        // Read before the status, so a reply that arrives between the check and the wait still
        // differs from this count.
        const uint64_t seen = core_.Link().ReplyCount();
        if (flags_.AbortedSince(abortMark)) {
            flags_.SetAbortRequested(false);
            return;
        }
        StatusReply s;
        // One set bit of the low four is enough: 0x12 ends the wait, 0x10 does not.
        if (readout_.ReadStatus(&s) && (s.GlueState() & kGlueEndBits) != 0) {
            PVX_MLOG("[GluedispenserDone] Run End Normal\n");
            // Otherwise the same end report could be taken for the end of the next run.
            core_.Link().ClearGlueState();
            return;
        }
        readout_.WaitForReply(seen, kReplyWaitSliceMs);
        // The unsigned difference stays right when the tick counter wraps. The limit is loaded
        // each round, so a change applies to a wait already under way.
        if (platform::TickMs() - start > runTimeoutMs_.load()) {
            PVX_MLOG("[GluedispenserDone] Run End Abnormal\n");
            return;
        }
    }
}

void GlueJob::GluedispenserDone() {
    const uint32_t abortMark = abortMark_.load();
    const uint32_t pauseStart = platform::TickMs();
    // An abort cuts the pause short, and WaitForRunEnd then sees it against the same mark.
    while (platform::TickMs() - pauseStart < kFirstPauseMs && !flags_.AbortedSince(abortMark)) {
        platform::SleepMs(1);
    }
    WaitForRunEnd(abortMark);
    // Reset before the event, because a host callback may start another run, whose watch kind
    // would otherwise be overwritten. The event follows an abort or a timeout too.
    flags_.SetWatchKind(kWatchPositioning);
    core_.RaiseEvent(kGlueDoneEvent);
}

}  // namespace pvx
