/*
 * Turns joystick readings into jog commands on a background thread. Each turn polls the device,
 * reads its state and hands it to RockerStep through the link, which supplies the jog target; a
 * failed poll or read stops the stick's jogs instead. The thread starts paused, and Pause, Resume
 * and the destructor steer it through flags under one lock. The shared state is held by both the
 * object and the thread, so it outlives whichever ends first.
 */
#include "joystick/rocker.h"

#include <chrono>

#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "util/boundary.h"
#include "util/library_thread.h"

namespace pvx {

namespace {

// Pause after each turn so a joystick at rest does not spin a core; a jog's own 5 ms pause
// paces the turns while the stick is deflected.
constexpr uint32_t kTurnPauseMs = 1;

int32_t ClampDeflection(int32_t v) {
    if (v > platform::kJoystickAxisMax) return platform::kJoystickAxisMax;
    if (v < platform::kJoystickAxisMin) return platform::kJoystickAxisMin;
    return v;
}

}  // namespace

void RockerStep(const JoystickState& state, RockerAxes& axes, std::atomic<bool>* stickJogActive,
                RockerJogTarget& target) {
    for (int a = 0; a < 3; ++a) {
        uint8_t button = state.rgbButtons[a];
        // Only a change counts, so a held button toggles its lock once; a release just updates
        // lastButton.
        if (button == axes.lastButton[a]) continue;
        if (axes.lastButton[a] == 0) {
            if (axes.axisLock[a] == 0) {
                axes.axisLock[a] = 1;
                // StopJogAxis counts axes from 1, while JogRocker below takes a bit: the third
                // axis is 3 here and 4 there.
                target.StopJogAxis(a + 1);
            } else {
                axes.axisLock[a] = 0;
            }
        }
        axes.lastButton[a] = button;
    }
    // Y and Z are reversed: an lY of -400 jogs with +400. Clamping comes before the sign change.
    const int32_t values[3] = {ClampDeflection(state.lX), -ClampDeflection(state.lY),
                               -ClampDeflection(state.lZ)};
    const int32_t axisBits[3] = {1, 2, 4};
    for (int a = 0; a < 3; ++a) {
        if (axes.axisLock[a] == 0 && values[a] != 0) {
            // Set before the jog is sent, so other threads do not see a stick jog running with its
            // flag clear.
            stickJogActive[a].store(true);
            target.JogRocker(axisBits[a], values[a]);
        } else if (stickJogActive[a].load()) {
            // Sent once when the stick returns to centre or the axis gets locked; a resting axis
            // sends nothing, so jogs from elsewhere are not stopped.
            target.StopJogAxis(a + 1);
            stickJogActive[a].store(false);
        }
    }
}

void RockerLost(std::atomic<bool>* stickJogActive, RockerJogTarget& target) {
    for (int a = 0; a < 3; ++a) {
        // Testing and clearing in one step makes repeated calls harmless: only axes the stick was
        // moving get a stop.
        if (stickJogActive[a].exchange(false)) target.StopJogAxis(a + 1);
    }
}

RockerThread::RockerThread(std::shared_ptr<RockerLink> link) : shared_(std::make_shared<Shared>()) {
    shared_->link = std::move(link);
    auto joystick = std::make_unique<JoystickInput>();
    // Only a failed service drops the object; with no controller attached it is kept, and
    // HasJoystick still returns true.
    if (joystick->OpenJoystick() < 0) {
        joystick->CloseJoystick();
        joystick.reset();
    }
    shared_->joystick = std::move(joystick);
    // Set before the thread exists, so its first act is to wait for Resume.
    shared_->pauseRequested = true;
    thread_ = std::thread(GuardedEntry("RockerThread", &RockerThreadProc), shared_);
}

RockerThread::~RockerThread() {
    // A thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed from a host callback during a turn: the thread ends after the turn.
        std::lock_guard<std::mutex> lk(shared_->lock);
        shared_->exitRequested = true;
        thread_.detach();
        return;
    }
    bool exited;
    {
        std::unique_lock<std::mutex> lk(shared_->lock);
        shared_->exitRequested = true;
        shared_->changed.notify_all();
        exited = shared_->changed.wait_for(lk, std::chrono::milliseconds(kExitWaitMs),
                                           [this] { return shared_->exited; });
    }
    if (!exited) {
        // Its state stays alive with it; it ends at the end of its turn.
        PVX_DEBUG_TRACE("RockerThread did not end in time!\n");
        thread_.detach();
        return;
    }
    thread_.join();
    // Closed only after the join, so no poll can be using the device.
    if (shared_->joystick) shared_->joystick->CloseJoystick();
}

void RockerThread::Resume() {
    std::lock_guard<std::mutex> lk(shared_->lock);
    // Kept as a flag, so a request made before the thread reaches its wait is not lost.
    shared_->resumeRequested = true;
    shared_->changed.notify_all();
}

void RockerThread::Pause() {
    std::lock_guard<std::mutex> lk(shared_->lock);
    // Does not wait: a turn already running still finishes.
    shared_->pauseRequested = true;
    shared_->changed.notify_all();
}

bool RockerThread::HasJoystick() const {
    return shared_->joystick != nullptr;
}

bool RockerThread::StickJogActive(int axis) const {
    return axis >= 0 && axis < 3 && shared_->stickJogActive[axis].load();
}

void RockerThread::RockerThreadProc(std::shared_ptr<Shared> shared) {
    MarkLibraryThread();
    platform::NameThisThread("JoyStick");
    // Its destructor runs the end work on both return paths.
    struct AtEnd {
        ~AtEnd() { RunThreadEndWork(); }
    } atEnd;
    Shared& s = *shared;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(s.lock);
            if (s.pauseRequested) {
                s.changed.wait(lk, [&s] { return s.resumeRequested || s.exitRequested; });
                // If resume and exit are both set, resume wins: one more turn runs and the test
                // after it ends the thread.
                bool resumed = s.resumeRequested;
                s.pauseRequested = false;
                s.resumeRequested = false;
                if (!resumed) {
                    s.exited = true;
                    s.changed.notify_all();
                    return;
                }
            }
        }
        // Called without the lock, so a callback during the turn may call Pause or Resume, or
        // destroy the object.
        RockerPoll(s);
        {
            std::lock_guard<std::mutex> lk(s.lock);
            if (s.exitRequested) {
                s.exited = true;
                s.changed.notify_all();
                return;
            }
        }
        platform::SleepMs(kTurnPauseMs);
    }
}

void RockerThread::JoystickLost(Shared& s) {
    if (!s.link) return;
    const bool reached = s.link->WithJogTarget(
        [&s](RockerJogTarget& target) { RockerLost(s.stickJogActive, target); });
    // If the target was not reached, lost stays false and the next turn tries again; once set, the
    // loss is not reported a second time.
    if (!reached || s.lost) return;
    s.lost = true;
    PVX_MLOG("[RockerThread] Joystick lost, stick jogs stopped\n");
    s.link->ReportJoystickLost();
}

bool RockerThread::RockerPoll(Shared& s) {
    if (!s.joystick) return false;
    const int32_t polled = s.joystick->PollJoystick();
    if (polled > 0) return false;  // no joystick attached
    JoystickState state;
    if (polled < 0 || !s.joystick->ReadJoystick(&state)) {
        JoystickLost(s);
        return false;
    }
    // A good read ends the loss, so a later one is reported anew.
    s.lost = false;
    if (!s.link) return false;
    return s.link->WithJogTarget([&s, &state](RockerJogTarget& target) {
        RockerStep(state, s.axes, s.stickJogActive, target);
    });
}

}  // namespace pvx
