// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::ConnectLightBoards() {
    return 0;
}

void PVX_Motion::QueueBoardSetupFrames() {}

void PVX_Motion::DisconnectLightBoards() {}

void PVX_Motion::CreateThreadTCPIP() {}

void PVX_Motion::CloseThreadTCPIP() {}

}  // namespace pvx
