#include "frames/config_frames.h"

namespace pvx {

// Controller configuration 1/9: one low byte per key; the bytes it does not name keep what
// the shared buffer holds.
void FillConfigurationBlock(const MotionConfig& m, Frame& f) {
    f.u8(0, 1).u8(1, 9);
    f.u8(2, static_cast<uint32_t>(m.servoAxes));
    f.u8(3, static_cast<uint32_t>(m.externalTrigger));
    f.u8(4, static_cast<uint32_t>(m.sixRingEightAreaMode));
    f.u8(5, static_cast<uint32_t>(m.hardLimitAxes));
    f.u8(6, static_cast<uint32_t>(m.enabledAxes));
    f.u8(7, static_cast<uint32_t>(m.probeWatchOn));
    f.u8(8, static_cast<uint32_t>(m.functionLightType));
    f.u8(9, static_cast<uint32_t>(m.rockerTableMode));
    f.u8(10, static_cast<uint32_t>(m.scaleAxes));
    f.u8(11, static_cast<uint32_t>(m.homeDirectionAxes));
    f.u8(12, static_cast<uint32_t>(m.collectPositions));
    f.u8(16, static_cast<uint32_t>(m.lightDebug));
    if (m.footSwitchWatched == 1 && m.rockerTableMode == 2) {
        f.be16(14, static_cast<uint32_t>(m.footSwitchPattern));
    }
}

// Rocker speed table 1/13: entries 0..2, high speeds then low speeds, 16-bit little-endian.
void FillRockerTable(const MotionConfig& m, Frame& f) {
    f.u8(0, 1).u8(1, 13);
    size_t at = 2;
    for (int k = 0; k < 3; ++k) {
        f.le16(at, static_cast<uint32_t>(m.rockerHighStartSpeed[k]));
        f.le16(at + 2, static_cast<uint32_t>(m.rockerHighDriveSpeed[k]));
        f.le16(at + 4, static_cast<uint32_t>(m.rockerHighAcc[k]));
        at += 6;
    }
    for (int k = 0; k < 3; ++k) {
        f.le16(at, static_cast<uint32_t>(m.rockerLowStartSpeed[k]));
        f.le16(at + 2, static_cast<uint32_t>(m.rockerLowDriveSpeed[k]));
        f.le16(at + 4, static_cast<uint32_t>(m.rockerLowAcc[k]));
        at += 6;
    }
}

// Gear table 1/1 sub-function 8 of axis i (1..4), gears from 4 down to 0, big-endian.
Frame GearTableFrame(const MotionConfig& m, int i) {
    Frame f(1, 1);
    f.u8(2, 1u << (i - 1)).u8(3, 8);
    for (int j = 0; j <= 4; ++j) {
        const size_t at = 4 + 6 * static_cast<size_t>(j);
        f.be16(at, static_cast<uint32_t>(m.jogStartSpeed[i][4 - j]));
        f.be16(at + 2, static_cast<uint32_t>(m.jogDriveSpeed[i][4 - j]));
        f.be16(at + 4, static_cast<uint32_t>(m.jogAccLine[i][4 - j]));
    }
    return f;
}

}  // namespace pvx
