// The touch-probe object: measure-point set-up, the probing move and the measured data.
// Thread rules: host's thread; it drives the motion object the host layer hands it before
// each probe export (which keeps that object alive for the call) with its services only. The
// measured data is written by the motion object's probe watch and read here through it.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/device.h"

namespace pvx {

class Motion;

class TouchProbe : public Device {
  public:
    TouchProbe();
    ~TouchProbe() override;

    // The motion object the next calls drive; null while there is none.
    void UseMotion(Motion* motion) { motion_.store(motion); }

    // Stores the point: 0; -1 without the motion object; 1 (nothing stored) when a value is
    // not finite.
    int32_t SetupMeasurePoint(double sx, double sy, double sz, double tx, double ty, double tz,
                              double approachSpeed, double touchSpeed, double retract);
    // Approach move to the start point (waited), then the probing jog toward the target;
    // does not wait for the touch. The XYZ speed is restored in every case.
    int32_t DoMeasure(bool unused);
    // Latched X, Y, Z, then X, Y, Z read at the complete touch. 1 for a null output.
    int32_t GetMeasureData(double* a, double* b, double* c, double* d, double* e, double* f);
    // Sends the manual touch distance to the controller in X counts. 1 (nothing sent) for a
    // value that is not finite, a resolution that is not a positive number or a count beyond
    // 32 bits.
    int32_t SetManualTouchData(double distance);

    // Probing direction of one axis: 1 positive, 2 negative, 0 within three counts.
    static int32_t ProbeDirection(double start, double target, double resolution);

    // The point last set up: start X, Y, Z (the fourth element stays 0), target, speeds and the
    // retract distance.
    struct MeasurePoint {
        double start[4] = {};
        double target[4] = {};
        double approachSpeed = 0.0;
        double touchSpeed = 0.0;
        double retractDistance = 0.0;
    };
    const MeasurePoint& Point() const { return point_; }
    // The last accepted manual touch distance.
    double ManualTouchDistance() const { return manualTouchDistance_; }

  private:
    std::atomic<Motion*> motion_{nullptr};
    MeasurePoint point_;
    double manualTouchDistance_ = 0.0;
};

}  // namespace pvx
