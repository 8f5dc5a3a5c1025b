// The controller's status as the motion object sees it: the readouts of positions, inputs,
// axis status and safety (AxisReadout), and the watch that ends a positioning move
// (CompletionWatch).
//
// Thread rules. The status reply lives in the serial channel's receive area, which the reader
// task overwrites at any time: every reader copies it once and parses the copy.
// AxisReadout: the readouts run on the host's thread and on the worker threads (the watch
// settles with GetPositionXyz, the input watch on workers_.InputWatch() reads GetDIO, the status
// requests go out on workers_.StatusRequest()); lock_ guards the stored positions, the rest are
// atomics. CompletionWatch: armed by positioning under the positioning lock, run on
// workers_.Completion() (no-wait moves) or on the caller of a waited move; lock_ guards the
// targets and the end distance, the rest are atomics. Neither lock is held while another is taken
// or an event is raised.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "frames/status_reply.h"
#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/worker_threads.h"

namespace pvx {

class CompletionWatch;
class LightBoardLink;
class ProbeWatch;

struct MotionConfig;

// Positions kept between readouts, mm, index 1..4 (element 0 stays 0).
struct StoredPositions {
    double now[5] = {};        // current position by the count selection
    double commanded[5] = {};  // commanded position, written by GetPositionEncPrfMulti only
    double lastRead[5] = {};   // returned by GetPositionXyz; [4] the only fourth-axis source
};

class AxisReadout {
  public:
    AxisReadout(MotionCore& core, WorkerThreads& workers, const CompletionWatch& moveWatch,
                const ProbeWatch& probeWatch, LightBoardLink& boards)
        : core_(core),
          workers_(workers),
          moveWatch_(moveWatch),
          probeWatch_(probeWatch),
          boards_(boards) {}
    AxisReadout(const AxisReadout&) = delete;
    AxisReadout& operator=(const AxisReadout&) = delete;

    // Copies the latest receive area; true when it holds a status reply (type 2).
    bool ReadStatus(StatusReply* out) const;
    // Count of axis n (1..4) that stands for its position: the scale count when bit n-1 of
    // axisPattern is set, else the commanded count; deviceType 1 reads X from the scale and
    // Y, Z from the commanded counts (the fourth axis by the pattern).
    static int32_t SelectPositionCount(const StatusReply& r, int n, int32_t axisPattern,
                                       int32_t deviceType);
    // Axis bit 1, 2, 4, 8 to index 1..4 and back; 0 (after a log line) for anything else.
    static int16_t AxisConvertIndex(int32_t axisType);
    static int32_t IndexConvertAxis(int32_t index);

    // Readouts for the host; without a status reply they answer the stored values.
    int32_t GetPositionXyz(double* x, double* y, double* z, double* moveTime);
    int32_t GetPositionEncPrfMulti(double* enc, double* prf);
    int32_t GetEncoderXyz(int32_t* out) const;
    int32_t GetPositionEx(int32_t axisType, double* out) const;
    int32_t GetPositionProbe(double* x, double* y, double* z, double* a) const;
    int32_t GetDIO(int32_t kind, int32_t* out);
    int32_t GetAxisStatus(int32_t* out) const;
    // Pauses the status requests so that the next reply is the version reply.
    int32_t GetFirmwareVersion(char* out);

    StoredPositions Positions() const;
    double NowPosition(int n) const;
    // True while the safety inputs report a trip (written by the input watch).
    bool SafetyTripped() const { return safetyTripped_.load(); }

    // Body of workers_.StatusRequest(): a status request every 3 ms while the port is open.
    void RequestStatusLoop();
    // Waits at most ms for a reply stored after `seen` (a ReplyCount() taken before the receive
    // area was last read); with the port closed it sleeps 1 ms instead.
    void WaitForReply(uint64_t seen, uint32_t ms) const;
    // Body of workers_.InputWatch(): the foot switch and the safety inputs as host events.
    void UpdateMotionStateIO();

  private:
    // True while a status reply is due and none was read since the start-up.
    bool NoStatusYet() const;
    // True when a reply of type 2 or 3 came within the version wait.
    bool VersionReplied() const;
    // GetDIO kind 3 into the input word (refreshes the axis status too).
    void ReadInputs();
    void WatchFootSwitch(const MotionConfig& cfg, bool* armed);
    void WatchSafety();

    MotionCore& core_;
    WorkerThreads& workers_;
    const CompletionWatch& moveWatch_;
    const ProbeWatch& probeWatch_;
    LightBoardLink& boards_;
    mutable std::mutex lock_;  // guards positions_
    StoredPositions positions_;
    std::atomic<int32_t> axisStatus_[2] = {};  // status bytes 58 and 59
    std::atomic<int32_t> inputWord_{0};
    std::atomic<bool> safetyTripped_{false};
};

class CompletionWatch {
  public:
    CompletionWatch(MotionCore& core, MotionFlags& flags, WorkerThreads& workers,
                    AxisReadout& readout)
        : core_(core), flags_(flags), workers_(workers), readout_(readout) {}
    CompletionWatch(const CompletionWatch&) = delete;
    CompletionWatch& operator=(const CompletionWatch&) = delete;

    // State of the move: 0 idle, E_KV8_MOTION_MOVETO while a positioning move is watched.
    int32_t State() const { return state_.load(); }
    bool Busy() const;
    // 0 while the watch is armed, 2 once it ended.
    int32_t Phase() const { return phase_.load(); }
    // True from the start of the watch of the move under way to its end.
    bool WatchStarted() const { return watchStarted_.load(); }

    // A move being set up, in this order: busy with no axes; its targets (mm, 1..4); the axes
    // that must report; the abort and reply counts just before the start frame; its send time;
    // the watch armed; the watch started.
    void BeginMove();
    void SetTargets(const double target[5]);
    void SetMoveAxes(uint8_t mask) { axisMask_.store(mask); }
    void MarkStart(uint32_t abortMark, uint64_t replyMark);
    void StampMoveStart(uint32_t tick) { moveStartTick_.store(tick); }
    void OpenWatch() { phase_.store(0); }
    void MarkWatchStarted() { watchStarted_.store(true); }
    // End of settling.
    void StampMoveEnd(uint32_t tick) { moveEndTick_.store(tick); }
    uint32_t MoveEndTick() const { return moveEndTick_.load(); }
    // Start frame to end of settling, ms (unsigned difference).
    uint32_t MoveTime() const;
    // Start-up and shut-down: idle, no watch.
    void Reset();

    // The completion watch; true when the move reached its goal (not failed, timed out or
    // aborted).
    bool UpdateMotionState();
    void UpdateMotionStateEx();
    // Clears the busy state of a watched move and raises event 56, once per move.
    bool EndWatchedMove();
    // Ends a positioning move whose watch was paused before it finished.
    void EndInterruptedMove();
    // End distance and settling time of the last completed move, once.
    int32_t GetPntsDistance(double* distance, int32_t* timeMs);

  private:
    enum class Outcome { Done, Failed, Aborted };
    // Waits for the completion byte of this move; consumes it.
    Outcome WaitForCompletion(uint32_t* abortMark, uint64_t replyMark);
    // Samples positions until the configured good samples are in; fills prfpos[1..3]. True
    // when they came in.
    bool Settle(const MotionConfig& cfg, const double target[5], double prfpos[4]);
    // Without settling: true when each axis of the move stands at its target, within its
    // precision (at least the 2 counts, 20 for the fourth axis, below which no axis moves).
    bool AtTargets(const MotionConfig& cfg, const double target[5]);
    void RecordEndDistance();

    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    std::atomic<int32_t> state_{0};
    std::atomic<int32_t> phase_{2};
    std::atomic<bool> watchStarted_{false};
    std::atomic<uint8_t> axisMask_{0};
    std::atomic<uint32_t> abortMark_{0};
    std::atomic<uint64_t> replyMark_{0};
    std::atomic<uint32_t> moveStartTick_{0};
    std::atomic<uint32_t> moveEndTick_{0};
    std::atomic<uint32_t> doneTick_{0};
    std::atomic<uint32_t> settledTick_{0};
    std::atomic<uint32_t> settleTime_{0};
    mutable std::mutex lock_;  // guards targets_, ptpDistance_ and ptpValid_
    double targets_[5] = {};
    double ptpDistance_ = 0.0;
    bool ptpValid_ = false;
};

}  // namespace pvx
