// Glue dispensing: the path program, the trigger-point tables, the run start and its end
// watch.
// Thread rules: loading and the start run on the host's thread; the loaded counts are
// touched by it alone. The end watch runs on the motion-watch thread (workers_.Completion()) and
// reads only the atomics here and the status reply; it clears the reply's glue-run byte after a
// normal end. The started flag is taken by the abort and the shutdown on any thread. No
// lock of this service's own.
#pragma once
#include <atomic>
#include <cstdint>

#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

class GlueJob {
  public:
    GlueJob(MotionCore& core, MotionFlags& flags, WorkerThreads& workers, AxisReadout& readout)
        : core_(core), flags_(flags), workers_(workers), readout_(readout) {}
    GlueJob(const GlueJob&) = delete;
    GlueJob& operator=(const GlueJob&) = delete;

    // Sends 4/16 and the 1/15 path frames; refused with 1, the loaded program kept, on
    // input that cannot be sent.
    int32_t LoadGluePath(const int32_t* segmentTypes, const int32_t* arcDirections,
                         const double* points, int32_t count);
    int32_t LoadPpsPoints(const int32_t* pointTypes, const double* points, const int32_t* delays,
                          const double* lightLevels, int32_t count);
    // Sends 1/17 and arms the end watch on the motion-watch thread.
    int32_t GlueDispenser(double a, double b, double c);
    // The end watch: a normal end report, a time-out or an abort; then event 1002 and the
    // watch back to positioning.
    void GluedispenserDone();

    // Path records of the loaded program; 6/3 groups of the loaded trigger-point table.
    int32_t SegmentCount() const { return segmentCount_; }
    int32_t PpsGroupCount() const { return ppsGroupCount_; }
    bool DispensingStarted() const { return dispensingStarted_.load(); }
    // Reads and clears the started flag: true when a 1/18 is due.
    bool TakeDispensingStarted() { return dispensingStarted_.exchange(false); }
    // The abort count the watch ends on a change of (the start takes the current one).
    void SetAbortMark(uint32_t mark) { abortMark_.store(mark); }
    // Longest run watched before it counts as ended abnormally.
    void SetRunTimeoutMs(uint32_t ms) { runTimeoutMs_.store(ms); }

  private:
    // Polls the status reply until the end report, an abort since abortMark or the time-out.
    void WaitForRunEnd(uint32_t abortMark);
    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    int32_t segmentCount_ = 0;
    int32_t ppsGroupCount_ = 0;
    std::atomic<bool> dispensingStarted_{false};
    std::atomic<uint32_t> abortMark_{0};
    std::atomic<uint32_t> runTimeoutMs_{10000};
};

}  // namespace pvx
