// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::Jog(int32_t, double) {
    return 0;
}

int32_t PVX_Motion::JogRocker(int32_t, int32_t) {
    return 0;
}

int32_t PVX_Motion::StopJog() {
    return 0;
}

int32_t PVX_Motion::StopJogAxis(int32_t) {
    return 0;
}

int32_t PVX_Motion::ProbeJog(int32_t, double) {
    return 0;
}

// Leaves the speed reference and the six outputs as the caller set them, so they need values
// before the call.
void PVX_Motion::GetJogSpeed(int, double&, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                             int32_t*) {}

// The false result comes with untouched outputs; a caller should read them only after true.
bool PVX_Motion::GetRockerJogSpeed(int, int32_t&, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                   int32_t*) {
    return false;
}

void PVX_Motion::JogLimitWatch() {}

}  // namespace pvx
