// Controller command link: the single send path for 64-byte frames, the shared frame buffer,
// the host's raw frame and the manual touch value 1/23.
#include "host/texts.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"

namespace pvx {

namespace {
constexpr uint32_t kDeviceNotConnected = 1167;
}  // namespace

int32_t Motion::WriteCommand(int channel, const uint8_t* frame, bool* lost) {
    const ConfigSnapshot cfg = Config();
    *lost = false;
    std::lock_guard<std::recursive_mutex> lk(g_CommandMutex);
    const int32_t inUse = cfg->IS_USELX9;
    if (frame == nullptr || !m_SerialOpened.load() || inUse != 1 || channel != 0) return 1;
    // Always a whole frame, whatever length the caller names.
    if (m_KV8_Serial.Send(frame, static_cast<int>(kFrameSize), 0) != 0) return 1;
    uint32_t e = m_KV8_Serial.LastError();
    PVX_MLOG("[Send_Command] GetLastError = %d\n", static_cast<int>(e));
    if (e == kDeviceNotConnected) {
        m_KV8_Serial.DumpLinkFailure();  // once per episode: the status thread keeps failing
        PVX_MLOG("[Send_Command] GetLastError is 1167,LX9 device is no connect\n");
        Workers().StatusRequest().SetState(PVX_THREAD_PAUSED);  // stops the status requests
        if (m_SerialOpened.load() && !g_AbortRequested.load()) {
            PVX_MLOG("[Send_Command] GetLastError is 1167,LX9 device is no connect\n");
            *lost = true;
        }
    }
    PVX_MLOG("[Send_Command] m_KV8_Serial[%d].Send failed\n", channel);
    return 0;
}

void Motion::RaiseControllerLost() {
    RaiseEvent(500, 1, 1, texts::kTextControllerDisconnected);
}

int32_t Motion::Send_Command(int channel, const uint8_t* frame, int) {
    bool lost = false;
    int32_t r = WriteCommand(channel, frame, &lost);
    if (lost) RaiseControllerLost();
    return r;
}

FrameBytes Motion::CommandFrameSnapshot() {
    std::lock_guard<std::mutex> lk(m_CommandFrameLock);
    return m_CommandFrame.bytes();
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
    Send_Command(0, frame, m_CommandLength);
    return 0;
}

}  // namespace pvx
