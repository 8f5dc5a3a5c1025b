// Point-to-point positioning: targets in mm to profile and start frames, completion handed to
// the completion watch (motion/status_watch.h).
//
// Thread rules. The operations run on the host's thread, or on a library thread that calls
// back into the library; each holds the positioning lock the positioning lock, which guards all
// state here. The scan job reads and writes the last target counts under the same lock.
#pragma once
#include <cstdint>

#include "frames/motion_frames.h"
#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

struct MotionConfig;

class Positioning {
  public:
    Positioning(MotionCore& core, MotionFlags& flags, WorkerThreads& workers, AxisReadout& readout,
                CompletionWatch& moveWatch)
        : core_(core), flags_(flags), workers_(workers), readout_(readout), moveWatch_(moveWatch) {}
    Positioning(const Positioning&) = delete;
    Positioning& operator=(const Positioning&) = delete;

    // Wait mode 1 returns after completion, 2 at once; 158 while a move is under way.
    int32_t SetPositionXyz(double x, double y, double z, int32_t mode);
    // The XYZ move with the fourth axis to a.
    int32_t SetPositionXyza(double x, double y, double z, double a, int32_t mode);
    // One axis to target, the others to their last read positions.
    int32_t SetPositionEx(int32_t axisType, double target, int32_t mode);
    int32_t SetPositionXyzCache();
    // The next move is the circle variant with these values (mm).
    int32_t SetCircleInterpolate(double a, double b, double c);
    double ClampToWorkingLimits(int32_t axisType, double* position) const;
    // Distance-based speed byte of the start frame.
    static int32_t SpeedByDistance(int32_t travel, int32_t upper, int32_t lower);

    // Absolute target of axis n (1..4) in counts, of the last move or scan run.
    int32_t LastTargetCount(int n) const { return lastTargetCounts_[n]; }
    void SetLastTargetCount(int n, int32_t counts) { lastTargetCounts_[n] = counts; }
    // One-shot requests for the next move.
    bool FourthAxisRequested() const { return moveFourthAxis_; }
    struct CircleRequest {
        bool pending = false;
        int32_t counts[4] = {};  // 1..3
    };
    CircleRequest PendingCircle() const;

  private:
    // Working values of one move, index 1..4.
    struct MovePlan {
        double target[5] = {};      // clamped, mm
        double res[5] = {};         // mm per count
        int32_t nowCounts[5] = {};  // current position
        int32_t targetCounts[5] = {};
        int32_t travel[5] = {};
        uint8_t mask = 0;
        int axes = 3;
        bool fourth = false;
        int32_t driveSpeed[5] = {};
    };
    // 0 when the move may start, else the answer (after its log line).
    int32_t Refusal(bool lockOwned, double x, double y, double z, int32_t mode) const;
    // Marks the machine busy and hands the clamped targets to the watch.
    void BeginMove(double x, double y, double z, MovePlan* plan);
    void MeasureTravel(const MotionConfig& cfg, MovePlan* plan);
    void SendProfiles(const MotionConfig& cfg, MovePlan* plan);
    // False when the previous report stays set, or after an abort since abortMark.
    bool ClearCompletionReport(uint32_t abortMark);
    void SendStart(const MotionConfig& cfg, const MovePlan& plan);
    // Arms the watch: on workers_.Completion() (mode 2) or here (mode 1); the call's answer.
    int32_t WatchMove(int32_t mode);

    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    CompletionWatch& moveWatch_;
    int32_t lastTargetCounts_[5] = {};
    double fourthAxisTarget_ = 0.0;  // kept between moves
    bool moveFourthAxis_ = false;
    bool circleNext_ = false;
    int32_t circleCounts_[4] = {};
};

}  // namespace pvx
