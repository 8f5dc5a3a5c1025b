// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::SetSpeedEx(int32_t, double) {
    return 0;
}

int32_t PVX_Motion::GetSpeedEx(int32_t, double*) {
    return 0;
}

int32_t PVX_Motion::SetSpeedXyz(double) {
    return 0;
}

int32_t PVX_Motion::GetSpeedXyz(int32_t, double*) {
    return 0;
}

int32_t PVX_Motion::SetFocusSpeed(double) {
    return 0;
}

int32_t PVX_Motion::GetFocusSpeed(double*) {
    return 0;
}

int32_t PVX_Motion::SetAccelerationEx(int32_t, double) {
    return 0;
}

int32_t PVX_Motion::GetAccelerationEx(int32_t, double*) {
    return 0;
}

int32_t PVX_Motion::SetScaleResolution(double, double, double) {
    return 0;
}

int32_t PVX_Motion::SetScaleResolutionEx(int32_t, double) {
    return 0;
}

int32_t PVX_Motion::GetScaleResolution(double*, double*, double*) {
    return 0;
}

int32_t PVX_Motion::GetScaleResolutionEx(int32_t, double*) {
    return 0;
}

int32_t PVX_Motion::AbortMotion() {
    return 0;
}

}  // namespace pvx
