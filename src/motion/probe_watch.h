// The probe watch: turns the controller's probe reports into latched positions and one
// event 1001 per touch.
// Thread rules: Watch runs on the probe worker thread; the positions it stores are guarded by
// lock_ and read whole by any thread (the touch probe, the probe position readout).
#pragma once
#include <cstdint>
#include <mutex>

#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

struct StatusReply;

// The positions of the last touch, mm.
struct ProbePositions {
    double latched[4] = {};  // latched by the controller, axes 1..4
    double hit[3] = {};      // X, Y, Z read when the touch was reported complete
};

class ProbeWatch {
  public:
    ProbeWatch(MotionCore& core, MotionFlags& flags, WorkerThreads& workers, AxisReadout& readout)
        : core_(core), flags_(flags), workers_(workers), readout_(readout) {}
    ProbeWatch(const ProbeWatch&) = delete;
    ProbeWatch& operator=(const ProbeWatch&) = delete;

    // Body of the probe thread: runs while the thread's state word is kWorkerRunning.
    // An abort ends the touch under way (its hit is not reported) and the watch goes on.
    void Watch();
    ProbePositions Positions() const;
    // Stores the latched positions of axes 1..4, and the hit position of X, Y, Z.
    void StoreLatched(const double latched[4]);
    void StoreHit(const double hit[3]);

  private:
    void StoreLatchedCounts(const StatusReply& reply);
    // State 2: the latched positions cleared after a pause; false when the thread stops.
    bool ClearLatched();
    // State 3 of an armed touch: the hit position read after a pause and event 1001 raised
    // unless aborted. False when the thread stops.
    bool ReportHit(bool* armed, uint32_t* abortMark);

    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    mutable std::mutex lock_;  // guards positions_
    ProbePositions positions_;
};

}  // namespace pvx
