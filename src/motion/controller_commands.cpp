// The motion object's side of the controller link: the link's hooks, the send path that raises
// the disconnection event, and the commands sent on behalf of other concerns.
#include "frames/motion_frames.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

ControllerLink::Hooks Motion::LinkHooks() {
    ControllerLink::Hooks hooks;
    hooks.inUse = [this] { return Config()->controllerInUse == 1; };
    hooks.abortInProgress = [this] { return flags_.AbortRequested(); };
    hooks.pauseStatusRequests = [this] { workers_.StatusRequest().SetState(kWorkerPaused); };
    return hooks;
}

SendResult MotionCore::Reported(const SendResult& sent) {
    if (sent.controllerLost) RaiseControllerLost();
    return sent;
}

void MotionCore::RaiseControllerLost() {
    RaiseEvent(kErrorEvent, texts::kTextControllerDisconnected);
}

SendResult MotionCore::Send_Command(int channel, const uint8_t* frame, int) {
    return Reported(Link().Send(channel, frame));
}

void Motion::SendManualTouchData(int32_t count) {
    const ConfigSnapshot cfg = Config();
    const int32_t speed = cfg->probeReturnSpeed;
    SendSharedFrame([&](Frame& f) { FillManualTouchData(f, count, speed); });
    platform::SleepMs(10);
}

int32_t Motion::SendIoProgram(const uint8_t* frame) {
    if (frame == nullptr) return PVX_STATUS_FAILED;
    Send_Command(0, frame, static_cast<int>(kFrameSize));
    return PVX_STATUS_OK;
}

}  // namespace pvx
