// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::LoadGluePath(const int32_t*, const int32_t*, const double*, int32_t) {
    return 0;
}

int32_t PVX_Motion::LoadPpsPoints(const int32_t*, const double*, const int32_t*, const double*,
                                  int32_t) {
    return 0;
}

int32_t PVX_Motion::GlueDispenser(double, double, double) {
    return 0;
}

void PVX_Motion::GluedispenserDone() {}

}  // namespace pvx
