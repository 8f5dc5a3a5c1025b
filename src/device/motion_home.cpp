// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::HomeMachine(bool) {
    return 0;
}

int32_t PVX_Motion::HomeFindIndex() {
    return 0;
}

int32_t PVX_Motion::IsHomed(bool*) {
    return 0;
}

int32_t PVX_Motion::ZeroPos(int32_t) {
    return 0;
}

void PVX_Motion::HomeJogChoice(int, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                               int32_t*) {}

void PVX_Motion::DoEvents() {}

}  // namespace pvx
