// DCC scan runs executed by the controller, the light-plate output and the find-origin test.
#include "motion/scan_job.h"

#include "frames/job_frames.h"
#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

constexpr double kScanRunOutMm = 1000.0;    // run-out beyond the last position
// Applied when a start point was given: a forward run starts 20 counts below it, a backward run 20
// counts above.
constexpr int32_t kStartPointBackOff = 20;  // counts against the run direction
// Zero and tiny positive values count as backward too, since the test is "at or below".
constexpr double kBackwardThresholdMm = 0.0001;

// The lowest of the bits 1, 2, 4 in the mask; X for a mask with none of them.
int32_t ScanAxisOfMask(int32_t axisMask) {
    // The lowest bit wins, so mask 6 gives 2, while masks 0 and 8 fall through to 1.
    if (axisMask & 1) return 1;
    if (axisMask & 2) return 2;
    if (axisMask & 4) return 4;
    return 1;
}

// True when every value the mode sends converts to counts.
bool ScanValuesUsable(int32_t mode, uint32_t count, const double* values, double resolution) {
    // Position mode needs at least one value and has its whole list checked; the other modes check
    // just the leading one or two values they need.
    const uint32_t needed = mode == kScanModeTwo ? 2 : 1;
    const uint32_t checked = mode == kScanModePositions ? count : needed;
    if (values == nullptr || count > 0x7FFFFFFFu || count < needed) return false;
    int32_t scratch;
    for (uint32_t i = 0; i < checked; ++i) {
        if (!MmToCounts(values[i], resolution, &scratch)) return false;
    }
    return true;
}

}  // namespace

// On entry start holds the axis's last target count. Without a given start point the first value
// is added to it: at 0.5 mm per count, 100 with a first value of 10 mm becomes 120, and a forward
// run-out is 2000 counts. False means a result does not fit 32 bits.
bool ScanJob::StartAndRunOut(int32_t backward, double first, double resolution, int32_t* start,
                             int32_t* runOut) const {
    if (state_.startPointGiven) {
        *start += backward == 0 ? -kStartPointBackOff : kStartPointBackOff;
    } else if (!TruncToInt32(static_cast<double>(*start) + first / resolution, start)) {
        return false;
    }
    return MmToCounts(backward == 0 ? kScanRunOutMm : -kScanRunOutMm, resolution, runOut);
}

int32_t ScanJob::DCCScanSetData(int32_t axisMask, int32_t mode, uint32_t count,
                                const double* values) {
    OperationLock lk(flags_.PositionLock());
    PVX_MLOG("[DCCScanSetData] In\n");
    const int32_t axis = ScanAxisOfMask(axisMask);
    const int index = ScanAxisIndex(axis);
    const double r = core_.Settings().Resolution(index);

    if (!IsScanMode(mode)) {
        PVX_MLOG("[DCCScanSetData] mode %d unknown, refused\n", mode);
        return PVX_STATUS_FAILED;
    }
    // Checked before the values are read, so an oversized count never drives the loop over the
    // caller's array.
    if (mode == kScanModePositions && count > kMaxScanPositions) {
        PVX_MLOG("[DCCScanSetData] count %u exceeds %u\n", count, kMaxScanPositions);
        return PVX_STATUS_FAILED;
    }
    bool valid = ScanValuesUsable(mode, count, values, r);
    int32_t backward = 1;
    int32_t start = positioning_.LastTargetCount(index);
    int32_t runOut = 0;
    if (valid) {
        // Mode two takes its direction from the second value, so 5 and -0.1 run backward. This is
        // read only after validation, as values may be null or too short.
        backward = values[mode == kScanModeTwo ? 1 : 0] <= kBackwardThresholdMm ? 1 : 0;
        valid = StartAndRunOut(backward, values[0], r, &start, &runOut);
    }
    if (!valid) {
        PVX_MLOG("[DCCScanSetData] invalid scan data, refused\n");
        return PVX_STATUS_FAILED;
    }

    // State changes only from here on, so a refused call leaves the earlier load and the last
    // target count as they were.
    state_.count = count;
    state_.axis = axis;
    state_.backward = backward;
    positioning_.SetLastTargetCount(index, start);
    state_.mode = mode;
    std::vector<PacedFrame> frames;
    ScanDataFrames(mode, count, values, r, runOut, &frames);
    // Sent with the lock still held, so the frames of a positioning move cannot come between
    // these.
    core_.SendPaced(frames);
    PVX_MLOG("[DCCScanSetData] Out\n");
    return PVX_STATUS_OK;
}

// The point is indexed 1 to 3 and element 0 is not read, so the caller passes four doubles. All
// three axes must convert before anything is stored.
int32_t ScanJob::SetScanStartPoint(const double* point) {
    if (point == nullptr) return PVX_STATUS_FAILED;
    int32_t counts[4];
    for (int n = 1; n <= 3; ++n) {
        if (!MmToCounts(point[n], core_.Settings().Resolution(n), &counts[n])) {
            PVX_MLOG("[SetScanStartPoint] invalid point, refused\n");
            return PVX_STATUS_FAILED;
        }
    }
    OperationLock lk(flags_.PositionLock());
    state_.startPointGiven = true;
    for (int n = 1; n <= 3; ++n) positioning_.SetLastTargetCount(n, counts[n]);
    return PVX_STATUS_OK;
}

int32_t ScanJob::DCCScanStart() {
    OperationLock lk(flags_.PositionLock());
    if (!io_.TakeTriggerLightSet()) {
        core_.Send_Command(0, TriggerLightResetFrame());
        platform::SleepMs(1);
    }
    PVX_MLOG("[DCCScanStart] In\n");
    const int index = ScanAxisIndex(state_.axis);
    const int32_t start = index != 0 ? positioning_.LastTargetCount(index) : 0;
    const int32_t speed = index != 0 ? core_.Settings().MoveDriveSpeed(index) : 0;
    core_.Send_Command(
        0, ScanStartFrame(state_.axis, state_.mode, state_.count, state_.backward, start, speed));
    platform::SleepMs(2);
    PVX_MLOG("[DCCScanStart] Out\n");
    // The start point serves one run; the loaded axis, mode, count and direction stay for a
    // further start.
    state_.startPointGiven = false;
    return PVX_STATUS_OK;
}

// DCCScanStart does not keep the lock during the run, so a stop can get in; a move waiting for
// completion does hold it and delays the stop.
int32_t ScanJob::DCCScanStop() {
    OperationLock lk(flags_.PositionLock());
    PVX_MLOG("[DCCScanStop] In\n");
    core_.Send_Command(0, ScanStopFrame(state_.axis));
    PVX_MLOG("[DCCScanStop] Out\n");
    return PVX_STATUS_OK;
}

int32_t ScanJob::DCCForLightPlate() {
    PVX_MLOG("[DCCForLightPlate] In\n");
    platform::SleepMs(10);  // the pause of the light-plate switch
    PVX_MLOG("[DCCForLightPlate] Out\n");
    return PVX_STATUS_OK;
}

// Uses the X resolution and, unlike the scan calls, does not take the positioning lock.
int32_t ScanJob::FindOriginTest(bool on) {
    Frame f;
    if (!FindOriginTestFrame(on, core_.Settings().Resolution(1), &f)) {
        PVX_MLOG("[FindOriginTest] invalid resolution, refused\n");
        return PVX_STATUS_FAILED;
    }
    core_.Send_Command(0, f);
    return PVX_STATUS_OK;
}

// Returns a copy made under the lock, so its fields belong to the same load.
ScanJob::State ScanJob::Loaded() const {
    OperationLock lk(flags_.PositionLock());
    return state_;
}

}  // namespace pvx
