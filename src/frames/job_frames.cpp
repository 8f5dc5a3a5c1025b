// Frames of the controller jobs; see job_frames.h.
#include "frames/job_frames.h"

#include <cstdlib>

#include "util/units.h"

namespace pvx {

namespace {

// Entries of the trigger-light table per 2/3 frame, levels per entry.
constexpr int32_t kTriggerBlock = 3;
constexpr int32_t kLevelsPerEntry = 8;
// Byte 2 of 2/3 carries the entry count.
constexpr int32_t kMaxTriggerEntries = 255;
constexpr double kTriggerLevelScale = 11.2;

constexpr uint32_t kScanBlock = 14;  // 32-bit values per 1/7 data frame

Frame ScanDataFrame() {
    Frame f(1, 7);
    f.u8(2, 1);
    return f;
}

constexpr int32_t kGluePoint = 0;
constexpr int32_t kGlueLine = 1;
constexpr int32_t kGlueArc = 3;
constexpr int64_t kGlueAxisThreshold = 20;  // counts an axis must exceed to be in a mask
constexpr size_t kRecordSize = 19;          // mask, kind, flag, four values
constexpr size_t kArcRecordSize = 35;       // a record and the arc's second point
constexpr int32_t kPpsPointsPerFrame = 12;
constexpr int32_t kPpsEntriesPerGroup = 30;
constexpr double kPpsLevelScale = 1120.0;

struct GluePoint {
    int32_t c[4];
};

// Points taken by each segment type; other types take none.
int PointsOfSegment(int32_t type) {
    switch (type) {
        case kGluePoint:
            return 1;
        case kGlueLine:
            return 2;
        case kGlueArc:
            return 3;
        default:
            return 0;
    }
}

// Axis and direction codes of a trigger-point group type.
void PpsCodes(int32_t type, uint8_t* axis, uint8_t* direction) {
    static constexpr uint8_t kAxis[4] = {1, 1, 2, 2};
    static constexpr uint8_t kDir[4] = {2, 1, 2, 1};
    const bool known = type >= 0 && type <= 3;
    *axis = known ? kAxis[type] : 0;
    *direction = known ? kDir[type] : 0;
}

// Builds the records of one program while tracking the previous point.
class GluePathWriter {
  public:
    // The difference from the previous point, or the point itself for the first record.
    void Relative(const GluePoint& p, int64_t out[4]) const {
        for (int k = 0; k < 4; ++k) out[k] = havePrev_ ? int64_t{p.c[k]} - prev_.c[k] : p.c[k];
    }
    static void Difference(const GluePoint& to, const GluePoint& from, int64_t out[4]) {
        for (int k = 0; k < 4; ++k) out[k] = int64_t{to.c[k]} - from.c[k];
    }
    static uint8_t Mask(const int64_t v[4]) {
        uint8_t m = 0;
        for (int k = 0; k < 4; ++k) {
            if (std::llabs(v[k]) > kGlueAxisThreshold) m = static_cast<uint8_t>(m | (1u << k));
        }
        return m;
    }
    static void Values(Frame& f, size_t at, const int64_t v[4]) {
        for (size_t k = 0; k < 4; ++k) f.le32(at + 4 * k, static_cast<uint32_t>(v[k]));
    }
    // A record whose values are relative to the previous point; it becomes the previous one.
    void Record(Frame& f, size_t at, const GluePoint& p, uint8_t kind, uint8_t flag) {
        int64_t v[4];
        Relative(p, v);
        f.u8(at, Mask(v)).u8(at + 1, kind).u8(at + 2, flag);
        Values(f, at + 3, v);
        Moved(p);
    }
    void Moved(const GluePoint& p) {
        prev_ = p;
        havePrev_ = true;
    }

  private:
    GluePoint prev_{};
    bool havePrev_ = false;
};

}  // namespace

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

// ---- digital I/O, trigger lights, jobs

void FillControllerOutputsFrame(Frame& f, int32_t value) {
    f.u8(0, 3).u8(1, 2).be16(2, static_cast<uint32_t>(value) & 0xFFFFu);
}

void FillBoardOutputsFrame(Frame& f, bool kind8, int32_t value) {
    f.u8(0, 2).u8(1, 2).u8(2, 1);
    if (kind8) {
        f.u8(6, 4).u8(7, 0xFF).u8(8, 0xFF).u8(9, 0xFF).u8(10, 0xFF).u8(14, value);
    } else {
        f.u8(3, 0x36).u8(4, 4).u8(7, 0xFF).u8(8, 0xFF).u8(9, 0xFF).u8(10, 0xFF);
        f.s32be(11, value);
    }
}

bool ReadBoardInputReport(const uint8_t* reply, bool kind8, int32_t* value) {
    if (reply == nullptr || value == nullptr || reply[0] != 5) return false;
    *value = kind8 ? reply[2] : ReadBe32s(reply + 1);
    return true;
}

bool ReadTriggerCountReply(const uint8_t* reply, int32_t counts[10], int32_t* area) {
    if (reply == nullptr || counts == nullptr || area == nullptr || reply[0] != 3) return false;
    *area = reply[1];
    for (size_t k = 0; k < 10; ++k) counts[k] = ReadBe32s(reply + 2 + 4 * k);
    return true;
}

Frame TriggerLightResetFrame() {
    return Frame(2, 3);
}

Frame AbortDeviceType3Frame() {
    return Frame(7, 21);
}

bool TriggerLightFrames(int32_t count, int32_t s1, int32_t s2, int32_t s3, const double* levels,
                        std::vector<PacedFrame>* out) {
    if (count < 0 || count > kMaxTriggerEntries) return false;
    if (count > 0 && levels == nullptr) return false;
    // The three setting bytes and every 16-bit level must fit their fields.
    for (int32_t setting : {s1, s2, s3}) {
        if (setting < 0 || setting > 0xFF) return false;
    }
    std::vector<int32_t> sent(static_cast<size_t>(count) * kLevelsPerEntry);
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!TruncToInt32(levels[i] * kTriggerLevelScale, &sent[i])) return false;
        if (sent[i] < 0 || sent[i] > 0xFFFF) return false;
    }
    out->clear();
    Frame f(2, 3);
    f.u8(2, count);
    auto block = [&](int32_t number, int32_t first, int32_t end) {
        f.u8(3, number);
        for (int32_t k = first; k < end; ++k) {
            f.be16(4 + 2 * static_cast<size_t>(k - first),
                   static_cast<uint32_t>(sent[static_cast<size_t>(k)]) & 0xFFFFu);
        }
        // s3 comes before s2 on the wire.
        f.u8(52, s1).u8(53, s3).u8(54, s2);
        out->push_back({f, 1});
    };
    const int32_t full = count / kTriggerBlock;
    const int32_t perBlock = kTriggerBlock * kLevelsPerEntry;
    for (int32_t b = 0; b < full; ++b) block(b, perBlock * b, perBlock * b + perBlock);
    if (full == 0) {
        block(0, 0, kLevelsPerEntry * count);
    } else if (count % kTriggerBlock != 0) {
        block(full, perBlock * full, kLevelsPerEntry * count);
    }
    return true;
}

void FillPlcJobFrame(Frame& f, const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                     int32_t g) {
    f.u8(0, 7).u8(1, 19);
    for (size_t k = 0; k < 4; ++k) f.s32be(2 + 4 * k, a[k]);
    for (size_t k = 0; k < 5; ++k) f.s32be(18 + 4 * k, b[k]);
    f.u8(38, static_cast<uint32_t>(c));
    f.s16be(39, d).s16be(41, e).s32be(43, g);
}

void FillBinResultFrame(Frame& f, int32_t bin, int32_t count) {
    uint8_t bit = 0;
    if (bin >= 1 && bin <= 4) bit = static_cast<uint8_t>(1u << (bin - 1));
    f.u8(0, 7).u8(1, 20).u8(2, bit).s32be(3, count);
}

Frame CollectPosFrame(bool on, int32_t value, uint16_t word) {
    Frame f(1, 30);
    f.u8(2, on ? 1 : 2).be16(3, word).u8(5, static_cast<uint32_t>(value));
    return f;
}

// ---- scan runs and light plate

bool ScanDataFrames(int32_t mode, uint32_t count, const double* values, double resolution,
                    int32_t runOutCounts, std::vector<PacedFrame>* out) {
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

Frame ScanStartFrame(int32_t axis, int32_t mode, uint32_t count, int32_t backward,
                     int32_t startCounts, int32_t driveSpeed) {
    Frame f(1, 7);
    f.u8(2, 0).u8(3, static_cast<uint32_t>(axis)).u8(4, static_cast<uint32_t>(mode));
    f.le16(5, count & 0xFFFFu).u8(7, static_cast<uint32_t>(backward));
    if (ScanAxisIndex(axis) != 0) {
        f.s32le(8, startCounts).le16(12, static_cast<uint32_t>(driveSpeed) & 0xFFFFu);
    }
    return f;
}

Frame ScanStopFrame(int32_t axis) {
    Frame f(1, 7);
    f.u8(2, 2).u8(3, static_cast<uint32_t>(axis));
    return f;
}

Frame GlueStopFrame() {
    return Frame(1, 18);
}

bool FindOriginTestFrame(bool on, double resolutionX, Frame* out) {
    int32_t code;
    if (!TruncToInt32(resolutionX * 10000.0, &code)) return false;
    *out = Frame(4, on ? 24 : 25);
    out->u8(2, static_cast<uint32_t>(code));
    return true;
}

// ---- glue dispensing

namespace {

// The program's points in counts, in the order the segments take them; false when the
// input is incomplete or a value cannot be sent.
bool GluePathPoints(const int32_t* types, const int32_t* directions, const double* points,
                    int32_t count, const double* resolution, std::vector<GluePoint>* pts) {
    if (count < 0 || resolution == nullptr) return false;
    if (count > 0 && (types == nullptr || points == nullptr)) return false;
    size_t pointCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (types[i] == kGlueArc && directions == nullptr) return false;
        pointCount += static_cast<size_t>(PointsOfSegment(types[i]));
    }
    pts->assign(pointCount, GluePoint{});
    for (size_t p = 0; p < pointCount; ++p) {
        for (int k = 0; k < 4; ++k) {
            if (!MmToCounts(points[4 * p + static_cast<size_t>(k)], resolution[k + 1],
                            &(*pts)[p].c[k])) {
                return false;
            }
        }
    }
    return true;
}

// Writes the records of segment `index` (type point, line or arc) from pts[0..] into f;
// returns the records written.
int32_t GlueSegmentRecords(Frame& f, GluePathWriter& w, int32_t index, int32_t type,
                           int32_t direction, const GluePoint* pts) {
    const size_t at = 3;
    f.u8(0, 1).u8(1, 15);
    if (type == kGluePoint) {
        w.Record(f, at, pts[0], 1, 0);
        f.u8(2, kRecordSize);
        return 1;
    }
    const GluePoint& start = pts[0];
    const GluePoint& end = pts[1];
    w.Record(f, at, start, index == 0 ? 1 : 2, 0);
    if (type == kGlueLine) {
        w.Record(f, at + kRecordSize, end, 2, 1);
        f.u8(2, 2 * kRecordSize);
        return 2;
    }
    // Arc: the end point and the arc's second point, both relative to its start.
    int64_t v[4];
    const size_t r = at + kRecordSize;
    f.u8(r, 3).u8(r + 1, direction == 0 ? 4 : 3).u8(r + 2, 1);
    GluePathWriter::Difference(end, start, v);
    GluePathWriter::Values(f, r + 3, v);
    GluePathWriter::Difference(pts[2], start, v);
    GluePathWriter::Values(f, r + kRecordSize, v);
    w.Moved(end);
    f.u8(2, kRecordSize + kArcRecordSize);
    return 2;
}

}  // namespace

bool GluePathFrames(const int32_t* types, const int32_t* directions, const double* points,
                    int32_t count, const double* resolution, std::vector<PacedFrame>* out,
                    int32_t* records) {
    out->clear();
    *records = 0;
    std::vector<GluePoint> pts;
    if (!GluePathPoints(types, directions, points, count, resolution, &pts)) return false;

    Frame f(4, 16);  // send_glue_data: reused by the path frames that follow
    f.u8(2, 2);
    out->push_back({f, 200});
    GluePathWriter w;
    size_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = types[i];
        if (PointsOfSegment(type) == 0) continue;
        const int32_t direction = type == kGlueArc ? directions[i] : 0;
        *records += GlueSegmentRecords(f, w, i, type, direction, pts.data() + next);
        next += static_cast<size_t>(PointsOfSegment(type));
        out->push_back({f, 20});
    }
    return true;
}

namespace {

// Checks the trigger-point input and converts it: the trigger positions (X for types 0 and
// 1, Y for 2 and 3, both in X counts) and the two light levels of each point.
bool TriggerPointValues(const int32_t* types, const double* points, const int32_t* delays,
                        const double* levels, int32_t count, double resolutionX,
                        std::vector<int32_t>* pos, std::vector<int32_t>* lv) {
    if (count < 0) return false;
    if (count > 0 &&
        (types == nullptr || points == nullptr || delays == nullptr || levels == nullptr)) {
        return false;
    }
    const size_t n = static_cast<size_t>(count);
    for (size_t i = 0; i < n; ++i) {
        if (types[i] < 0 || types[i] > 3) return false;  // no trigger-point group of that type
    }
    pos->assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (!MmToCounts(points[3 * i + (types[i] < 2 ? 0 : 1)], resolutionX, &(*pos)[i])) {
            return false;
        }
    }
    lv->assign(2 * n, 0);
    for (size_t k = 0; k < 2 * n; ++k) {
        if (!TruncToInt32(levels[k] * kPpsLevelScale, &(*lv)[k])) return false;
    }
    return true;
}

// 6/2 frames of up to twelve positions per group and block, written through `pps`.
void TriggerPositionFrames(const int32_t* types, const std::vector<int32_t>& pos, Frame& pps,
                           std::vector<PacedFrame>* out) {
    int32_t group = 0, block = 0, inFrame = 0;
    int32_t groupType = types[0];
    auto flush = [&] {
        uint8_t axis, dir;
        PpsCodes(groupType, &axis, &dir);
        pps.u8(0, 6)
            .u8(1, 2)
            .u8(2, static_cast<uint32_t>(group))
            .u8(3, static_cast<uint32_t>(block));
        pps.u8(4, static_cast<uint32_t>(inFrame)).u8(5, axis).u8(6, dir);
        out->push_back({pps, 20});
        inFrame = 0;
    };
    for (size_t i = 0; i < pos.size(); ++i) {
        if (types[i] != groupType) {
            flush();
            ++group;
            block = 0;
            groupType = types[i];
        }
        pps.s32le(7 + 4 * static_cast<size_t>(inFrame), pos[i]);
        if (++inFrame == kPpsPointsPerFrame) {
            flush();
            ++block;
        }
    }
    if (inFrame != 0) flush();
}

// Groups of three 6/3 frames (two light levels and the delays), up to thirty entries each;
// the first is written through `pps`. Returns the number of groups.
int32_t TriggerLevelFrames(const int32_t* types, const int32_t* delays,
                           const std::vector<int32_t>& lv, Frame& pps,
                           std::vector<PacedFrame>* out) {
    Frame light2, delay;
    int32_t group = 0, inFrame = 0;
    int32_t groupType = types[0];
    auto flush = [&] {
        pps.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 0);
        light2.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 1);
        delay.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 2);
        out->push_back({pps, 20});
        out->push_back({light2, 20});
        out->push_back({delay, 20});
        inFrame = 0;
        ++group;
    };
    const size_t n = lv.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        if (types[i] != groupType) {
            flush();
            groupType = types[i];
        }
        const size_t at = 4 + 2 * static_cast<size_t>(inFrame);
        pps.le16(at, static_cast<uint32_t>(lv[2 * i]) & 0xFFFFu);
        light2.le16(at, static_cast<uint32_t>(lv[2 * i + 1]) & 0xFFFFu);
        delay.u8(4 + static_cast<size_t>(inFrame), static_cast<uint32_t>(delays[i]));
        if (++inFrame == kPpsEntriesPerGroup) flush();
    }
    if (inFrame != 0) flush();
    return group;
}

}  // namespace

bool TriggerPointFrames(const int32_t* types, const double* points, const int32_t* delays,
                        const double* levels, int32_t count, double resolutionX,
                        std::vector<PacedFrame>* out, int32_t* groups) {
    out->clear();
    *groups = 0;
    std::vector<int32_t> pos, lv;
    if (!TriggerPointValues(types, points, delays, levels, count, resolutionX, &pos, &lv)) {
        return false;
    }
    out->push_back({Frame(6, 1), 200});
    if (count == 0) return true;
    Frame pps;  // send_gluePPS_data, shared by the position and the first level frames
    TriggerPositionFrames(types, pos, pps, out);
    *groups = TriggerLevelFrames(types, delays, lv, pps, out);
    return true;
}

bool GlueStartFrame(int32_t groups, int32_t records, int32_t startSpeed, int32_t driveSpeed,
                    int32_t line, double a, double b, double c, const double* resolution,
                    Frame* out) {
    int32_t ca, cb, cc;
    if (!MmToCounts(a, resolution[1], &ca) || !MmToCounts(b, resolution[2], &cb) ||
        !MmToCounts(c, resolution[1], &cc)) {
        return false;
    }
    Frame f(1, 17);
    f.u8(2, static_cast<uint32_t>(groups) + 1u).u8(3, static_cast<uint32_t>(records));
    f.s16le(4, startSpeed).s16le(6, driveSpeed).s16le(8, line);
    f.s16le(10, ca).s16le(12, cb).s16le(14, cc);
    *out = f;
    return true;
}

}  // namespace pvx
