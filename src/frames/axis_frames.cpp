/*
 * Builds the controller frames that set up, start and stop the motion of single axes. Settings
 * share one layout: AxisSetting writes the axis byte and a sub-function, and ProfileFrame or the
 * limit builder adds the values from byte 4 on. Nothing is kept between calls, so the order of
 * sending rests with the caller.
 */
#include "frames/axis_frames.h"

namespace pvx {

namespace {

enum : uint8_t {
    kProfileJog = 0,
    kProfileHomeApproach = 2,
    kProfileHomeIndexSearch = 3,
    kAxisLimits = 4,
    kAxisZero = 5,
    kAxisClearHomeFlags = 6,
};
constexpr uint8_t kStartMark = 0x53;  // 'S'

// 1/1 with the axis byte and the sub-function.
Frame AxisSetting(int axisBit, uint8_t sub) {
    Frame f(1, 1);
    f.u8(2, static_cast<uint32_t>(axisBit)).u8(3, sub);
    return f;
}

// The wire order differs from the member order of AxisProfile: start goes before drive, and each
// curve value before its line value.
Frame ProfileFrame(uint8_t sub, int axisBit, const AxisProfile& p) {
    Frame f = AxisSetting(axisBit, sub);
    f.s32le(4, p.start).s32le(8, p.drive).s32le(12, p.accCurve).s32le(16, p.accLine);
    f.s32le(20, p.decCurve).s32le(24, p.decLine);
    return f;
}

}  // namespace

Frame JogProfileFrame(int axisBit, const AxisProfile& p) {
    return ProfileFrame(kProfileJog, axisBit, p);
}

Frame HomeApproachFrame(int axisBit, const AxisProfile& p) {
    return ProfileFrame(kProfileHomeApproach, axisBit, p);
}

Frame HomeIndexSearchFrame(int axisBit, const AxisProfile& p, int32_t searchTime) {
    Frame f = ProfileFrame(kProfileHomeIndexSearch, axisBit, p);
    // The profile ends at byte 27, so the time follows directly. The mask wraps larger values:
    // 65537 is sent as 1.
    f.le16(28, static_cast<uint32_t>(searchTime) & 0xFFFFu);
    return f;
}

Frame LimitFrame(int axisBit, int32_t positive, int32_t negative) {
    Frame f = AxisSetting(axisBit, kAxisLimits);
    f.s32le(4, positive).s32le(8, negative);
    return f;
}

Frame ZeroPositionFrame(int axisBit) {
    return AxisSetting(axisBit, kAxisZero);
}

Frame ClearHomeFlagsFrame() {
    return AxisSetting(1, kAxisClearHomeFlags);
}

Frame HomeStartFrame(int axisMask, int32_t servoMotor) {
    Frame f(1, 6);
    f.u8(2, static_cast<uint32_t>(axisMask))
        .u8(3, kStartMark)
        .u8(4, static_cast<uint32_t>(servoMotor))
        .u8(5, kAllAxes);
    return f;
}

Frame JogStartFrame(int axisBit, bool positive) {
    Frame f(1, positive ? 2 : 3);
    f.u8(2, static_cast<uint32_t>(axisBit)).u8(3, kStartMark);
    return f;
}

uint8_t JogStopCode(const int32_t jogStopMode[5]) {
    uint8_t code = 0;
    // Index 0 is not read; entries 1 to 4 belong to the axes.
    for (int n = 1; n <= 4; ++n) code = jogStopMode[n] != 0 ? 0x49 : 0x4A;
    return code;
}

Frame JogStopFrame(int axisByte, uint8_t stopCode) {
    Frame f(1, 5);
    f.u8(2, static_cast<uint32_t>(axisByte)).u8(3, stopCode);
    return f;
}

Frame LimitStopFrame(int axisBit) {
    Frame f(1, 20);
    f.u8(2, static_cast<uint32_t>(axisBit));
    return f;
}

Frame ProbeApproachFrame(int mask, int positiveMask, int32_t returnCounts, int32_t returnSpeed) {
    Frame f(1, 12);
    f.u8(2, static_cast<uint32_t>(mask))
        .u8(3, static_cast<uint32_t>(positiveMask))
        .s16be(4, returnCounts)
        .s16be(6, returnSpeed);
    return f;
}

// Writes the command bytes too, since f may still hold another frame. A non-zero mode gives 5 here
// but 0x49 in JogStopCode, so the two codes are not interchangeable.
void FillStopAll(Frame& f, const int32_t jogStopMode[5]) {
    f.u8(0, 4).u8(1, 5).u8(2, kAllAxes);
    for (int n = 1; n <= 4; ++n) f.u8(3, jogStopMode[n] != 0 ? 5 : 0x4A);
}

Frame StopAllFrame(const int32_t jogStopMode[5]) {
    Frame f;
    FillStopAll(f, jogStopMode);
    return f;
}

}  // namespace pvx
