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
void FillStatusRequest(Frame& f);    // 4/1
void FillCompletionClear(Frame& f);  // 4/11

}  // namespace pvx
