// Frames of homing, jogging and the probing approach: speed profiles, working limits, starts
// and stops of single axes. Pure: no port, no clock; the callers send what these return.
// Multi-byte fields are little-endian unless a builder says otherwise.
#pragma once
#include <cstdint>

#include "frames/frame.h"

namespace pvx {

// Axis byte naming all four axes (stop frames, the stop of every jog).
inline constexpr uint8_t kAllAxes = 0x0F;

// Speed profile of one axis in controller units, as a gear of the jog tables holds it.
struct AxisProfile {
    int32_t drive = 1, start = 1, accLine = 1, decLine = 1, accCurve = 1, decCurve = 1;
};

// 1/1 sub-function 0: the jog profile of one axis.
Frame JogProfileFrame(int axisBit, const AxisProfile& p);
// 1/1 sub-function 2: the fast approach of a homing run.
Frame HomeApproachFrame(int axisBit, const AxisProfile& p);
// 1/1 sub-function 3: the approach and index search of a homing run, searching at most
// searchTime (low 16 bits).
Frame HomeIndexSearchFrame(int axisBit, const AxisProfile& p, int32_t searchTime);
// 1/1 sub-function 4: working limits of one axis in counts; both 0 switch them off.
Frame LimitFrame(int axisBit, int32_t positive, int32_t negative);
// 1/1 sub-function 5: sets the position of one axis to zero.
Frame ZeroPositionFrame(int axisBit);
// 1/1 sub-function 6: clears the home flags of every axis.
Frame ClearHomeFlagsFrame();
// 1/6: starts the homing run of the axes in axisMask.
Frame HomeStartFrame(int axisMask, int32_t servoMotor);

// 1/2 (positive) or 1/3 (negative): starts the jog of one axis.
Frame JogStartFrame(int axisBit, bool positive);
// Stop code of 1/5: every axis writes it in turn, so the fourth axis's setting is sent
// (0x49 when its JOG_STOP_MODE is non-zero, else 0x4A).
uint8_t JogStopCode(const int32_t jogStopMode[5]);
// 1/5: stops the jog of the axes in axisByte (0x0F all).
Frame JogStopFrame(int axisByte, uint8_t stopCode);
// 1/20: stops one axis before its working limit.
Frame LimitStopFrame(int axisBit);
// 1/12: the probing approach of the axes in mask (positiveMask: those probing in the
// positive direction), retracting returnCounts at returnSpeed (both 16-bit big-endian).
Frame ProbeApproachFrame(int mask, int positiveMask, int32_t returnCounts, int32_t returnSpeed);

// 4/5 stop-all: byte 3 = 5 when axis 4's JOG_STOP_MODE is non-zero, else 0x4A.
Frame StopAllFrame(const int32_t jogStopMode[5]);
// Writes bytes 0..3 of the stop-all frame into f; the other bytes keep what f holds.
void FillStopAll(Frame& f, const int32_t jogStopMode[5]);

}  // namespace pvx
