// The rocker thread: turns joystick deflection and buttons into jog commands.
// Thread rules: constructed and destroyed on the host's thread; its thread reaches the motion
// object at every turn through its RockerLink, which holds it for the turn and skips the turn
// without one. The control flags are guarded by one lock; axis locks and last buttons belong
// to the rocker thread alone, the stick-jog flags are atomics it writes.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "joystick/joystick_input.h"

namespace pvx {

// Per-axis rocker state of X, Y, Z: button 1 locks X, 2 Y, 3 Z.
struct RockerAxes {
    int32_t axisLock[3] = {};  // 0 free, 1 locked
    uint8_t lastButton[3] = {};
};

// What a turn commands; the motion object in the library, a recorder in tests.
class RockerJogTarget {
  public:
    virtual ~RockerJogTarget() = default;
    virtual void JogRocker(int32_t axisBit, int32_t deflection) = 0;
    virtual void StopJogAxis(int32_t axisIndex) = 0;
};

// What the rocker thread needs of the library: the jog target of one turn and the report of a
// lost joystick. Called on the rocker thread.
class RockerLink {
  public:
    virtual ~RockerLink() = default;
    // Runs turn(target) while the motion object is held; false, turn not run, without one.
    virtual bool WithJogTarget(const std::function<void(RockerJogTarget&)>& turn) = 0;
    // Tells the host the joystick was lost (event 500).
    virtual void ReportJoystickLost() = 0;
};

// One turn over a read joystick record: a button press toggles its axis lock (locking stops
// the axis), a deflection of a free axis jogs it, and an axis whose stick jog was active
// gets one stop when it reads 0 or is locked. Y and Z are sign-flipped.
void RockerStep(const JoystickState& state, RockerAxes& axes, std::atomic<bool>* stickJogActive,
                RockerJogTarget& target);
// The joystick was lost: every stick jog still active is stopped at once (the stick's last
// deflection would otherwise keep its axis running).
void RockerLost(std::atomic<bool>* stickJogActive, RockerJogTarget& target);

class RockerThread {
  public:
    // Opens the joystick (dropped when it fails) and starts the thread paused. Without a link
    // every turn is skipped.
    explicit RockerThread(std::shared_ptr<RockerLink> link);
    // Stops the thread and waits for it (bounded), then closes the joystick.
    ~RockerThread();
    RockerThread(const RockerThread&) = delete;
    RockerThread& operator=(const RockerThread&) = delete;

    void Resume();
    void Pause();
    // True while a joystick could be opened (also when none is attached).
    bool HasJoystick() const;
    // True while a stick jog of axis 0..2 (X, Y, Z) was started and not yet stopped.
    bool StickJogActive(int axis) const;

    // Longest wait of the destructor for the thread to end.
    static constexpr unsigned kExitWaitMs = 5000;

  private:
    // Everything the thread uses; shared with it, so a thread that outlives a bounded wait
    // never touches a destroyed object.
    struct Shared {
        std::mutex lock;  // guards the four flags
        std::condition_variable changed;
        bool pauseRequested = false;
        bool resumeRequested = false;
        bool exitRequested = false;
        bool exited = false;
        RockerAxes axes;
        std::atomic<bool> stickJogActive[3] = {};  // a stick jog of X, Y, Z not yet stopped
        std::unique_ptr<JoystickInput> joystick;
        std::shared_ptr<RockerLink> link;
        bool lost = false;  // rocker thread only: the loss was reported, no good read since
    };

    static void RockerThreadProc(std::shared_ptr<Shared> shared);
    // One polling turn; true when it reached the motion object with a joystick record.
    static bool RockerPoll(Shared& shared);
    // A poll or read failed on an opened joystick: stops the stick jogs and, once per loss,
    // raises event 500.
    static void JoystickLost(Shared& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace pvx
