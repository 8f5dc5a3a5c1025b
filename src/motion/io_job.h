// Digital outputs, the trigger-light table, the trigger counters, the PLC job with its bin
// results, the position-collection switch and the I/O step flag.
// Thread rules: the operations run on the host's thread (SetDIO also from the start-up and
// shutdown). The output word and the flags are atomics, as the scan start takes the
// trigger-light flag; the bin count is touched by the host's thread alone. Frames go out
// through the command link (the PLC job and bin results in its shared buffer, under its
// frame lock); no lock of this service's own.
#pragma once
#include <atomic>
#include <cstdint>

#include "motion/motion_core.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

class Jogging;
class LightBoardLink;

class IoJob {
  public:
    IoJob(MotionCore& core, WorkerThreads& workers, AxisReadout& readout, Jogging& jogging,
          LightBoardLink& boards)
        : core_(core), workers_(workers), readout_(readout), jogging_(jogging), boards_(boards) {}
    IoJob(const IoJob&) = delete;
    IoJob& operator=(const IoJob&) = delete;

    // Queues a changed value to the network board (IS_USENUM > 0); selector 258 also sends
    // 3/2 to the controller, changed or not.
    int32_t SetDIO(int32_t selector, int32_t value);
    int32_t SetTriggerLight(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                            const double* levels);
    // The last trigger-count reply; 1, nothing written, when none is in the receive area.
    int32_t GetTriggleCount(int32_t* counts, int32_t* area);
    // Pauses the status thread; refused with event 500 while Y is below zero.
    int32_t StartPlcJob(const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                        int32_t f);
    int32_t SendBinResult(const int32_t* bin);
    int32_t CollectPos(bool on, int32_t value, uint16_t word);

    // Bin results sent since the last PLC job start.
    int32_t BinCount() const { return binCount_; }
    // True when a trigger-light table was set since the flag was last taken.
    bool TriggerLightSet() const { return triggerLightSet_.load(); }
    // Reads and clears the flag (the scan start).
    bool TakeTriggerLightSet() { return triggerLightSet_.exchange(false); }
    // The flag PVX_MOTION_IO_STEP stores; nothing reads it.
    void SetIoStep(bool on) { ioStep_.store(on); }
    bool IoStep() const { return ioStep_.load(); }

  private:
    MotionCore& core_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    Jogging& jogging_;
    LightBoardLink& boards_;
    std::atomic<int32_t> outputWord_{0};  // last value given to SetDIO
    int32_t binCount_ = 0;
    std::atomic<bool> triggerLightSet_{false};
    std::atomic<bool> ioStep_{false};
};

}  // namespace pvx
