/*
 * Gives the probe object's four measuring calls bodies without effect: each ignores its arguments
 * and returns 0, so GetMeasureData leaves the caller's outputs unwritten.
 */
#include "probe/function.h"

namespace pvx {

PVX_Function::PVX_Function() = default;
PVX_Function::~PVX_Function() = default;

int32_t PVX_Function::SetupMeasurePoint(double, double, double, double, double, double, double,
                                        double, double) {
    return 0;
}

int32_t PVX_Function::DoMeasure(bool) {
    return 0;
}

int32_t PVX_Function::GetMeasureData(double*, double*, double*, double*, double*, double*) {
    return 0;
}

int32_t PVX_Function::SetManualTouchData(double) {
    return 0;
}

}  // namespace pvx
