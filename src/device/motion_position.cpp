// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::SetPositionXyz(int32_t, double, double, double, int32_t, double) {
    return 0;
}

int32_t PVX_Motion::SetPositionXyza(int32_t, double, double, double, double, int32_t, double) {
    return 0;
}

int32_t PVX_Motion::SetPositionEx(int32_t, double, int32_t, double) {
    return 0;
}

int32_t PVX_Motion::SetPositionXyzCache(int32_t, int32_t, int32_t) {
    return 0;
}

int32_t PVX_Motion::SetCircleInterpolate(double, double, double) {
    return 0;
}

// Returns the pointed-to value unchanged and applies no limit. The pointer is read without a
// check, so it must be valid.
double PVX_Motion::ClampToWorkingLimits(int32_t, double* position) {
    return *position;
}

// The result is the third argument whatever the first two are: a lower value of 20 gives 20.
int32_t PVX_Motion::SpeedByDistance(int32_t, int32_t, int32_t lower) {
    return lower;
}

}  // namespace pvx
