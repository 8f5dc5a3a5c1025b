// The touch-probe object: measure-point set-up, the probing move and the measured data.
// Thread rules: host's thread; it drives the motion object through g_Motion.
#pragma once
#include <cstdint>

#include "device/pvx_base.h"

namespace pvx {

class PVX_Function : public PVX {
  public:
    PVX_Function();
    ~PVX_Function() override;

    int32_t SetupMeasurePoint(double sx, double sy, double sz, double tx, double ty, double tz,
                              double approachSpeed, double touchSpeed, double retract);
    int32_t DoMeasure(bool unused);
    int32_t GetMeasureData(double* a, double* b, double* c, double* d, double* e, double* f);
    int32_t SetManualTouchData(double distance);
};

}  // namespace pvx
