// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::DCCScanSetData(int32_t, int32_t, uint32_t, const double*) {
    return 0;
}

int32_t PVX_Motion::SetScanStartPoint(const double*) {
    return 0;
}

int32_t PVX_Motion::DCCScanStart() {
    return 0;
}

int32_t PVX_Motion::DCCScanStop() {
    return 0;
}

int32_t PVX_Motion::DCCForLightPlate() {
    return 0;
}

int32_t PVX_Motion::FindOriginTest(bool) {
    return 0;
}

}  // namespace pvx
