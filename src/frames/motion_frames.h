// Positioning and status-poll frames of the motion controller. Pure: no port, no clock; the
// motion object sends what these build. Multi-byte fields little-endian unless named BE.
#pragma once
#include <cstdint>

#include "frames/frame.h"

namespace pvx {

// Fields of the positioning start frame 1/4 (and its circle variant 1/14); index 1..4.
struct MoveStartFields {
    uint8_t axisMask = 0;
    int32_t servoMotor = 0;  // low byte sent
    bool fourthAxis = false;
    int32_t target[5] = {};
    int32_t speedByDistance[5] = {};
    int32_t speedAdjustment[5] = {};
    int32_t stepDriveSpeed[5] = {};  // mm/s, BE
};

// 1/1 sub-function 1: positioning profile of axis n (1..4).
Frame PositionProfileFrame(int n, int32_t startSpeed, int32_t driveSpeed, int32_t line,
                           int32_t buffer, int32_t target, int32_t travel);
// 1/4: targets and speeds of every moving axis.
Frame PositionStartFrame(const MoveStartFields& fields);
// 1/14: the start frame with the circle values relative to the current X and Y counts.
Frame CircleStartFrame(const MoveStartFields& fields, int32_t relX, int32_t relY);
// 4/3: firmware-version request.
Frame FirmwareVersionRequestFrame();

// Fillers of the shared frame buffer: they write bytes 0..1 only, the other bytes keep what
// the buffer holds.
void FillStatusRequest(Frame& f);     // 4/1
void FillCompletionClear(Frame& f);   // 4/11
void FillAbortDeviceType3(Frame& f);  // 7/21, start-up of a DEVICE_TYPE 3 machine
void FillGlueStop(Frame& f);          // 1/18, start-up after a glue run was started
// 1/1 sub-function 4 for all four axes with both limits 0: working limits off (bytes 0..11).
void FillAllLimitsOff(Frame& f);
// 1/1 sub-function 7: SET_XYZ_RESERVE, SETPOSITION_DELAY, SETPPSITION_PRECISION (bytes 0..6).
void FillPositioningParameters(Frame& f, int32_t reserve, int32_t delay, int32_t precision);
// 1/23: the manual touch data, count and return speed (bytes 0..7).
void FillManualTouchData(Frame& f, int32_t count, int32_t returnSpeed);
// 5/0, the rest 0: the shut-down notice (the whole buffer).
void FillShutdownNotice(Frame& f);
// The content of the shared buffer before any filler wrote to it.
Frame InitialSharedFrame();
// 4/11 in a zeroed frame of its own.
Frame CompletionClearFrame();

}  // namespace pvx
