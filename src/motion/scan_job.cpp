// DCC scan runs executed by the controller, the light-plate output and the find-origin test.
#include <cmath>

#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

constexpr int32_t kScanModePositions = 100;
constexpr int32_t kScanModeOne = 101;
constexpr int32_t kScanModeTwo = 102;
constexpr uint32_t kMaxScanPositions = 100;
constexpr uint32_t kScanBlock = 14;         // 32-bit values per 1/7 data frame
constexpr double kScanRunOutMm = 1000.0;    // run-out beyond the last position
constexpr int32_t kStartPointBackOff = 20;  // counts against the run direction
constexpr double kBackwardThresholdMm = 0.0001;

// Axis index 1..3 of a scan axis bit; 0 for anything else.
int ScanAxisIndex(int32_t bit) {
    switch (bit) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        default:
            return 0;
    }
}

bool IsScanMode(int32_t mode) {
    return mode == kScanModePositions || mode == kScanModeOne || mode == kScanModeTwo;
}

Frame ScanDataFrame() {
    Frame f(1, 7);
    f.u8(2, 1);
    return f;
}

}  // namespace

// ---- builders

bool Motion::BuildScanDataFrames(int32_t mode, uint32_t count, const double* values,
                                 double resolution, int32_t runOutCounts,
                                 std::vector<PacedFrame>* out) {
    out->clear();
    if (!IsScanMode(mode) || values == nullptr) return false;
    const uint32_t used = mode == kScanModePositions ? count : (mode == kScanModeOne ? 1 : 2);
    if (used == 0 || used > kMaxScanPositions || used > count) return false;
    std::vector<int32_t> v(used);
    for (uint32_t i = 0; i < used; ++i) {
        if (!MmToCounts(values[i], resolution, &v[i])) return false;
    }
    Frame f = ScanDataFrame();
    if (mode != kScanModePositions) {
        f.u8(3, 0);
        for (uint32_t i = 0; i < used; ++i) f.s32le(4 + 4 * i, v[i]);
        out->push_back({f, 10});
        return true;
    }
    const uint32_t full = count / kScanBlock;
    for (uint32_t b = 0; b < full; ++b) {
        f.u8(3, b);
        for (uint32_t k = 0; k < kScanBlock; ++k) f.s32le(4 + 4 * k, v[kScanBlock * b + k]);
        out->push_back({f, 1});
    }
    // The last, partial block ends with the run-out value; the buffer keeps the bytes of
    // the previous block past it.
    if (full == 0 || count % kScanBlock != 0) {
        const uint32_t first = kScanBlock * full;
        f.u8(3, full);
        for (uint32_t i = first; i < count; ++i) f.s32le(4 + 4 * (i - first), v[i]);
        f.s32le(4 + 4 * (count - first), runOutCounts);
        out->push_back({f, 10});
    }
    return true;
}

Frame Motion::BuildScanStartFrame(int32_t axis, int32_t mode, uint32_t count, int32_t backward,
                                  int32_t startCounts, int32_t driveSpeed) {
    Frame f(1, 7);
    f.u8(2, 0).u8(3, static_cast<uint32_t>(axis)).u8(4, static_cast<uint32_t>(mode));
    f.le16(5, count & 0xFFFFu).u8(7, static_cast<uint32_t>(backward));
    if (ScanAxisIndex(axis) != 0) {
        f.s32le(8, startCounts).le16(12, static_cast<uint32_t>(driveSpeed) & 0xFFFFu);
    }
    return f;
}

Frame Motion::BuildScanStopFrame(int32_t axis) {
    Frame f(1, 7);
    f.u8(2, 2).u8(3, static_cast<uint32_t>(axis));
    return f;
}

bool Motion::BuildFindOriginTest(bool on, double resolutionX, Frame* out) {
    int32_t code;
    if (!TruncToInt32(resolutionX * 10000.0, &code)) return false;
    *out = Frame(4, on ? 24 : 25);
    out->u8(2, static_cast<uint32_t>(code));
    return true;
}

// ---- operations

// Everything the host hands over is checked before any state changes: an unknown mode, a
// position count over 100, or a value that cannot be sent is refused with 1.
int32_t Motion::DCCScanSetData(int32_t axisMask, int32_t mode, uint32_t count,
                               const double* values) {
    OperationLock lk(g_SetPositionMutex);
    PVX_MLOG("[DCCScanSetData] In\n");
    int32_t axis = 1;
    if (axisMask & 1) {
        axis = 1;
    } else if (axisMask & 2) {
        axis = 2;
    } else if (axisMask & 4) {
        axis = 4;
    }
    const int index = ScanAxisIndex(axis);
    const double r = settings_.Resolution(index);

    if (!IsScanMode(mode)) {
        PVX_MLOG("[DCCScanSetData] mode %d unknown, refused\n", mode);
        return 1;
    }
    if (mode == kScanModePositions && count > kMaxScanPositions) {
        PVX_MLOG("[DCCScanSetData] count %u exceeds %u\n", count, kMaxScanPositions);
        return 1;
    }

    const uint32_t needed = mode == kScanModeTwo ? 2 : 1;
    const uint32_t checked = mode == kScanModePositions ? count : needed;
    bool valid = values != nullptr && count <= 0x7FFFFFFFu && count >= needed;
    int32_t scratch;
    for (uint32_t i = 0; valid && i < checked; ++i) valid = MmToCounts(values[i], r, &scratch);
    int32_t backward = 1;
    int32_t start = m_LastTargetCounts[index];
    int32_t runOut = 0;
    if (valid) {
        backward = values[mode == kScanModeTwo ? 1 : 0] <= kBackwardThresholdMm ? 1 : 0;
        if (m_ScanStartGiven) {
            start += backward == 0 ? -kStartPointBackOff : kStartPointBackOff;
        } else {
            valid = TruncToInt32(static_cast<double>(start) + values[0] / r, &start);
        }
        valid = valid && MmToCounts(backward == 0 ? kScanRunOutMm : -kScanRunOutMm, r, &runOut);
    }
    if (!valid) {
        PVX_MLOG("[DCCScanSetData] invalid scan data, refused\n");
        return 1;
    }

    m_ScanCount = count;
    m_ScanAxis = axis;
    m_ScanBackward = backward;
    m_LastTargetCounts[index] = start;
    m_ScanMode = mode;
    std::vector<PacedFrame> frames;
    BuildScanDataFrames(mode, count, values, r, runOut, &frames);
    SendPaced(frames);
    PVX_MLOG("[DCCScanSetData] Out\n");
    return 0;
}

int32_t Motion::SetScanStartPoint(const double* point) {
    if (point == nullptr) return 1;
    int32_t counts[4];
    for (int n = 1; n <= 3; ++n) {
        if (!MmToCounts(point[n], settings_.Resolution(n), &counts[n])) {
            PVX_MLOG("[SetScanStartPoint] invalid point, refused\n");
            return 1;
        }
    }
    OperationLock lk(g_SetPositionMutex);
    m_ScanStartGiven = true;
    for (int n = 1; n <= 3; ++n) m_LastTargetCounts[n] = counts[n];
    return 0;
}

int32_t Motion::DCCScanStart() {
    OperationLock lk(g_SetPositionMutex);
    if (!m_TriggerLightSet.load()) {
        Send_Command(0, Frame(2, 3));
        platform::SleepMs(1);
    }
    m_TriggerLightSet.store(false);
    PVX_MLOG("[DCCScanStart] In\n");
    const int index = ScanAxisIndex(m_ScanAxis);
    const int32_t start = index != 0 ? m_LastTargetCounts[index] : 0;
    const int32_t speed = index != 0 ? settings_.MoveDriveSpeed(index) : 0;
    Send_Command(
        0, BuildScanStartFrame(m_ScanAxis, m_ScanMode, m_ScanCount, m_ScanBackward, start, speed));
    platform::SleepMs(2);
    PVX_MLOG("[DCCScanStart] Out\n");
    m_ScanStartGiven = false;
    return 0;
}

int32_t Motion::DCCScanStop() {
    OperationLock lk(g_SetPositionMutex);
    PVX_MLOG("[DCCScanStop] In\n");
    Send_Command(0, BuildScanStopFrame(m_ScanAxis));
    PVX_MLOG("[DCCScanStop] Out\n");
    return 0;
}

int32_t Motion::DCCForLightPlate() {
    PVX_MLOG("[DCCForLightPlate] In\n");
    platform::SleepMs(10);  // the pause of the light-plate switch
    PVX_MLOG("[DCCForLightPlate] Out\n");
    return 0;
}

int32_t Motion::FindOriginTest(bool on) {
    Frame f;
    if (!BuildFindOriginTest(on, settings_.Resolution(1), &f)) {
        PVX_MLOG("[FindOriginTest] invalid resolution, refused\n");
        return 1;
    }
    Send_Command(0, f);
    return 0;
}

}  // namespace pvx
