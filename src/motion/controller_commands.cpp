// The motion object's side of the controller link: the link's hooks, the send path that raises
// the disconnection event, and the commands sent on behalf of other concerns.
#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

ControllerLink::Hooks Motion::LinkHooks() {
    ControllerLink::Hooks hooks;
    hooks.inUse = [this] { return Config()->IS_USELX9 == 1; };
    hooks.abortInProgress = [] { return g_AbortRequested.load(); };
    hooks.pauseStatusRequests = [] { Workers().StatusRequest().SetState(PVX_THREAD_PAUSED); };
    return hooks;
}

SendResult Motion::Reported(const SendResult& sent) {
    if (sent.controllerLost) RaiseControllerLost();
    return sent;
}

void Motion::RaiseControllerLost() {
    RaiseEvent(kErrorEvent, texts::kTextControllerDisconnected);
}

SendResult Motion::Send_Command(int channel, const uint8_t* frame, int) {
    return Reported(link_.Send(channel, frame));
}

void Motion::SendManualTouchData(int32_t count) {
    const ConfigSnapshot cfg = Config();
    const int32_t speed = cfg->PROBE_RETURN_SPEED;
    SendSharedFrame([&](Frame& f) {
        f.u8(0, 1).u8(1, 23).s32be(2, count).be16(6, static_cast<uint32_t>(speed) & 0xFFFFu);
    });
    platform::SleepMs(10);
}

int32_t Motion::SendIoProgram(const uint8_t* frame) {
    if (frame == nullptr) return 1;
    Send_Command(0, frame, static_cast<int>(kFrameSize));
    return 0;
}

}  // namespace pvx
