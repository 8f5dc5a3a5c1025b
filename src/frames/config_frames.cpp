#include "frames/config_frames.h"

namespace pvx {

// Controller configuration 1/9: one low byte per key; the bytes it does not name keep what
// the shared buffer holds.
void FillConfigurationBlock(const MotionConfig& m, Frame& f) {
    f.u8(0, 1).u8(1, 9);
    f.u8(2, static_cast<uint32_t>(m.SERVOMOTOR));
    f.u8(3, static_cast<uint32_t>(m.IS_USEEXTERNALTRIGGER));
    f.u8(4, static_cast<uint32_t>(m.IS_USESIXRINGEIGHTAREA));
    f.u8(5, static_cast<uint32_t>(m.IS_HARD_LIMIT));
    f.u8(6, static_cast<uint32_t>(m.ISENABLE_AXIS));
    f.u8(7, static_cast<uint32_t>(m.m_IsProbe));
    f.u8(8, static_cast<uint32_t>(m.IS_LIGHTTYPE_FUNCTION));
    f.u8(9, static_cast<uint32_t>(m.IS_USEROCKER));
    f.u8(10, static_cast<uint32_t>(m.ISHAVE_AXISPATTERN));
    f.u8(11, static_cast<uint32_t>(m.AXIS_HOMEDIRECTION));
    f.u8(12, static_cast<uint32_t>(m.IS_COLLECT_POS));
    f.u8(16, static_cast<uint32_t>(m.IS_LIGHT_DEBUG));
    if (m.IS_START_INPUT == 1 && m.IS_USEROCKER == 2) {
        f.be16(14, static_cast<uint32_t>(m.START_INPUT_PORT));
    }
}

// Rocker speed table 1/13: entries 0..2, high speeds then low speeds, 16-bit little-endian.
void FillRockerTable(const MotionConfig& m, Frame& f) {
    f.u8(0, 1).u8(1, 13);
    size_t at = 2;
    for (int k = 0; k < 3; ++k) {
        f.le16(at, static_cast<uint32_t>(m.m_Rocker_HStartSpeed[k]));
        f.le16(at + 2, static_cast<uint32_t>(m.m_Rocker_HDriveSpeed[k]));
        f.le16(at + 4, static_cast<uint32_t>(m.m_Rocker_ASpeed[k]));
        at += 6;
    }
    for (int k = 0; k < 3; ++k) {
        f.le16(at, static_cast<uint32_t>(m.m_Rocker_LStartSpeed[k]));
        f.le16(at + 2, static_cast<uint32_t>(m.m_Rocker_LDriveSpeed[k]));
        f.le16(at + 4, static_cast<uint32_t>(m.m_Rocker_DSpeed[k]));
        at += 6;
    }
}

// Gear table 1/1 sub-function 8 of axis i (1..4), gears from 4 down to 0, big-endian.
Frame GearTableFrame(const MotionConfig& m, int i) {
    Frame f(1, 1);
    f.u8(2, 1u << (i - 1)).u8(3, 8);
    for (int j = 0; j <= 4; ++j) {
        const size_t at = 4 + 6 * static_cast<size_t>(j);
        f.be16(at, static_cast<uint32_t>(m.m_Jog_StartSpeed[i][4 - j]));
        f.be16(at + 2, static_cast<uint32_t>(m.m_Jog_DriveSpeed[i][4 - j]));
        f.be16(at + 4, static_cast<uint32_t>(m.m_Jog_AccLine[i][4 - j]));
    }
    return f;
}

}  // namespace pvx
