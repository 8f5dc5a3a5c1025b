// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::Send_Command(int, const uint8_t*, int) {
    return 1;
}

FrameBytes PVX_Motion::CommandFrameSnapshot() {
    std::lock_guard<std::mutex> lk(m_CommandFrameLock);
    return m_CommandFrame.bytes();
}

void PVX_Motion::SendManualTouchData(int32_t) {}

int32_t PVX_Motion::SendIoProgram(const uint8_t*) {
    return 0;
}

}  // namespace pvx
