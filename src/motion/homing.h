// Homing: zeroing, the controller's index search per axis, the watch of its end, the return to
// the pre-homing position and the working limits; the homed test and the message pump.
// Thread rules: the operations run on the host's thread (start-up and the exports); the homing
// state is one atomic word that any thread may read (jogging, start-up, shutdown). No lock of
// its own: frames go through the motion core's command link (motion/motion_core.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "frames/axis_frames.h"
#include "frames/status_reply.h"
#include "motion/motion_core.h"
#include "motion/motion_flags.h"
#include "motion/positioning.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"

namespace pvx {

struct MotionConfig;

enum : int32_t { E_GTS_HOME_NONE = 0, E_GTS_HOME_RUNNING = 1, E_GTS_HOME_FINISHED = 2 };

class Homing {
  public:
    Homing(MotionCore& core, MotionFlags& flags, WorkerThreads& workers, AxisReadout& readout,
           Positioning& positioning, MotionAbort& abort)
        : core_(core),
          flags_(flags),
          workers_(workers),
          readout_(readout),
          positioning_(positioning),
          abort_(abort) {}
    Homing(const Homing&) = delete;
    Homing& operator=(const Homing&) = delete;

    // Asks the host (event 501) and homes every participating axis, then returns to the
    // pre-homing position and switches the working limits on. 0 when nothing was to do.
    int32_t HomeMachine(bool goHome);
    // The homing run itself: zeroing, profiles, start and the watch of its end.
    int32_t HomeFindIndex();
    // Reads the home bits (waiting a little for a first status reply) and sets the state.
    int32_t IsHomed(bool* homed);
    // zeroPositions 1: every position to zero; always: the home flags cleared.
    int32_t ZeroPos(int32_t zeroPositions);
    // Profile of axis n from the jog tables for a homing choice 0..4 (gear 4 - choice); a
    // choice outside 0..4 takes the slowest gear. n outside 0..4 gives the all-1 profile.
    AxisProfile GearProfile(int n, int32_t choice) const;
    // Pumps the calling thread's window messages; event 500 when the dispatch failed.
    void PumpHostMessages();
    // GBK failure text of a finished homing run ("1、3、轴回家失败!"); empty when every
    // participating axis reports its home bit in homeByte.
    std::string HomeFailureText(uint8_t homeByte) const;

    // E_GTS_HOME_NONE, E_GTS_HOME_RUNNING or E_GTS_HOME_FINISHED.
    int32_t State() const { return state_.load(); }
    bool Finished() const { return State() == E_GTS_HOME_FINISHED; }
    // Shutdown: the axes count as not homed.
    void Reset() { state_.store(E_GTS_HOME_NONE); }

  private:
    // Before a run: not asked, already homed, cancelled by the host or the safety input
    // tripped. Returns -1 when the run is to go on, else the result of HomeMachine.
    int32_t HomingRefused(bool goHome, const MotionConfig& cfg);
    // Counts of axes 1..4 that stand for their positions: scale or commanded per pattern.
    void ReadStartCounts(const MotionConfig& cfg, int32_t counts[5]);
    // Latched counts at the index marks, logged with their positions in mm.
    void ReadIndexCounts(int32_t counts[5]);
    // Waited move back to the pre-homing position (DEVICE_TYPE 0 and 1 only); its result.
    int32_t ReturnToStart(const MotionConfig& cfg, const int32_t startCounts[5],
                          const int32_t indexCounts[5]);
    void EnableWorkingLimits(const MotionConfig& cfg);
    // Limits off and the two homing profiles of every participating axis; the axis mask.
    int SendHomeProfiles(const MotionConfig& cfg);
    // Watch of the run started: 0 when the controller reports it finished (reply holds it).
    int32_t WatchHomeRun(uint32_t abortMark, StatusReply* reply);

    MotionCore& core_;
    MotionFlags& flags_;
    WorkerThreads& workers_;
    AxisReadout& readout_;
    Positioning& positioning_;
    MotionAbort& abort_;
    std::atomic<int32_t> state_{E_GTS_HOME_NONE};
};

}  // namespace pvx
