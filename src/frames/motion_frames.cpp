/*
 * Writes each controller command into a 64-byte frame at fixed offsets, with the command pair in
 * bytes 0 and 1. Functions returning a Frame start from a fresh one, while the Fill functions
 * change a buffer the caller owns, so bytes they do not write or clear stay from earlier use.
 * CircleStartFrame builds on PositionStartFrame and then overwrites part of it.
 */
#include "frames/motion_frames.h"

namespace pvx {

Frame PositionProfileFrame(int n, int32_t startSpeed, int32_t driveSpeed, int32_t line,
                           int32_t buffer, int32_t target, int32_t travel) {
    Frame f(1, 1);
    // Byte 2 is a one-bit axis mask, so axis 3 gives 0x04; n must be at least 1 for the shift.
    f.u8(2, 1u << (n - 1)).u8(3, 1);
    f.s32le(4, startSpeed).s32le(8, driveSpeed).s32le(12, line).s32le(16, buffer);
    f.s32le(28, target).s32le(32, travel);
    return f;
}

Frame PositionStartFrame(const MoveStartFields& in) {
    Frame f(1, 4);
    f.u8(2, in.axisMask).u8(3, 0x53).u8(4, static_cast<uint32_t>(in.servoMotor));
    for (int n = 1; n <= 3; ++n) f.s32le(9 + 4 * (n - 1), in.target[n]);
    if (in.fourthAxis) f.s32le(21, in.target[4]);
    for (int n = 1; n <= 4; ++n) {
        f.u8(24 + n, static_cast<uint32_t>(in.speedByDistance[n]));
        f.u8(28 + n, static_cast<uint32_t>(in.speedAdjustment[n]));
        // Each speed takes two bytes from 33 on, so axis 4 lands in bytes 39 and 40.
        f.s16be(33 + 2 * (n - 1), in.stepDriveSpeed[n]);
    }
    return f;
}

Frame CircleStartFrame(const MoveStartFields& in, int32_t relX, int32_t relY) {
    Frame f = PositionStartFrame(in);
    // Must follow the base frame: the two 32-bit values replace bytes 26..33, where per-axis
    // speeds were written.
    f.u8(1, 14).u8(2, 3).u8(4, 100).s32le(26, relX).s32le(30, relY);
    return f;
}

Frame FirmwareVersionRequestFrame() {
    return Frame(4, 3);
}

void FillStatusRequest(Frame& f) {
    f.u8(0, 4).u8(1, 1);
}

void FillCompletionClear(Frame& f) {
    f.u8(0, 4).u8(1, 11);
}

void FillAbortDeviceType3(Frame& f) {
    f.u8(0, 7).u8(1, 21);
}

void FillGlueStop(Frame& f) {
    f.u8(0, 1).u8(1, 18);
}

void FillAllLimitsOff(Frame& f) {
    f.u8(0, 1).u8(1, 1).u8(2, 0x0F).u8(3, 4).le32(4, 0).le32(8, 0);
}

void FillPositioningParameters(Frame& f, int32_t reserve, int32_t delay, int32_t precision) {
    f.u8(0, 1).u8(1, 1).u8(2, 1).u8(3, 7);
    f.u8(4, static_cast<uint32_t>(reserve));
    f.u8(5, static_cast<uint32_t>(delay));
    f.u8(6, static_cast<uint32_t>(precision));
}

void FillManualTouchData(Frame& f, int32_t count, int32_t returnSpeed) {
    f.u8(0, 1).u8(1, 23).s32be(2, count).be16(6, static_cast<uint32_t>(returnSpeed) & 0xFFFFu);
}

void FillShutdownNotice(Frame& f) {
    f.clear().u8(0, 5);
}

Frame InitialSharedFrame() {
    Frame f;
    f.u8(0, 2).u8(1, 2).u8(2, 2).u8(3, 0x30).u8(4, 4).u8(5, 0).u8(6, 4);
    return f;
}

Frame CompletionClearFrame() {
    return Frame(4, 11);
}

}  // namespace pvx
