// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::SetDIO(int32_t, int32_t) {
    return 0;
}

int32_t PVX_Motion::SetTriggerLight(int32_t, int32_t, int32_t, int32_t, const double*) {
    return 0;
}

int32_t PVX_Motion::GetTriggleCount(int32_t*, int32_t*) {
    return 0;
}

int32_t PVX_Motion::StartPlcJob(const int32_t*, const int32_t*, int32_t, int32_t, int32_t,
                                int32_t) {
    return 0;
}

int32_t PVX_Motion::SendBinResult(const int32_t*) {
    return 0;
}

int32_t PVX_Motion::CollectPos(bool, int32_t, uint16_t) {
    return 0;
}

}  // namespace pvx
