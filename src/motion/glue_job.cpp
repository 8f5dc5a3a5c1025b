// Glue dispensing: path records, trigger-point tables, the run start and its end watch.
#include <cstdlib>

#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

constexpr int32_t kGluePoint = 0;
constexpr int32_t kGlueLine = 1;
constexpr int32_t kGlueArc = 3;
constexpr int64_t kGlueAxisThreshold = 20;  // counts an axis must exceed to be in a mask
constexpr size_t kRecordSize = 19;          // mask, kind, flag, four values
constexpr size_t kArcRecordSize = 35;       // a record and the arc's second point
constexpr int32_t kPpsPointsPerFrame = 12;
constexpr int32_t kPpsEntriesPerGroup = 30;
constexpr double kPpsLevelScale = 1120.0;
constexpr uint32_t kGlueEndBits = 0x0F;  // status byte 60: the run has ended
constexpr uint32_t kReplyWaitSliceMs = 5;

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

// ---- builders

bool Motion::BuildGluePathFrames(const int32_t* types, const int32_t* directions,
                                 const double* points, int32_t count, const double* resolution,
                                 std::vector<PacedFrame>* out, int32_t* records) {
    out->clear();
    *records = 0;
    if (count < 0 || resolution == nullptr) return false;
    if (count > 0 && (types == nullptr || points == nullptr)) return false;
    size_t pointCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (types[i] == kGlueArc && directions == nullptr) return false;
        pointCount += static_cast<size_t>(PointsOfSegment(types[i]));
    }
    std::vector<GluePoint> pts(pointCount);
    for (size_t p = 0; p < pointCount; ++p) {
        for (int k = 0; k < 4; ++k) {
            if (!MmToCounts(points[4 * p + static_cast<size_t>(k)], resolution[k + 1],
                            &pts[p].c[k])) {
                return false;
            }
        }
    }

    Frame f(4, 16);  // send_glue_data: reused by the path frames that follow
    f.u8(2, 2);
    out->push_back({f, 200});
    GluePathWriter w;
    size_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = types[i];
        if (PointsOfSegment(type) == 0) continue;
        f.u8(0, 1).u8(1, 15);
        const size_t at = 3;
        if (type == kGluePoint) {
            w.Record(f, at, pts[next], 1, 0);
            f.u8(2, kRecordSize);
            *records += 1;
        } else {
            const GluePoint& start = pts[next];
            const GluePoint& end = pts[next + 1];
            w.Record(f, at, start, i == 0 ? 1 : 2, 0);
            if (type == kGlueLine) {
                w.Record(f, at + kRecordSize, end, 2, 1);
                f.u8(2, 2 * kRecordSize);
            } else {
                int64_t v[4];
                const size_t r = at + kRecordSize;
                f.u8(r, 3).u8(r + 1, directions[i] == 0 ? 4 : 3).u8(r + 2, 1);
                GluePathWriter::Difference(end, start, v);
                GluePathWriter::Values(f, r + 3, v);
                GluePathWriter::Difference(pts[next + 2], start, v);
                GluePathWriter::Values(f, r + kRecordSize, v);
                w.Moved(end);
                f.u8(2, kRecordSize + kArcRecordSize);
            }
            *records += 2;
        }
        next += static_cast<size_t>(PointsOfSegment(type));
        out->push_back({f, 20});
    }
    return true;
}

bool Motion::BuildPpsFrames(const int32_t* types, const double* points, const int32_t* delays,
                            const double* levels, int32_t count, double resolutionX,
                            std::vector<PacedFrame>* out, int32_t* groups) {
    out->clear();
    *groups = 0;
    if (count < 0) return false;
    if (count > 0 &&
        (types == nullptr || points == nullptr || delays == nullptr || levels == nullptr)) {
        return false;
    }
    const size_t n = static_cast<size_t>(count);
    for (size_t i = 0; i < n; ++i) {
        if (types[i] < 0 || types[i] > 3) return false;  // no trigger-point group of that type
    }
    // Trigger positions (X for types 0 and 1, Y for 2 and 3, both in X counts) and levels.
    std::vector<int32_t> pos;
    size_t p = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t v;
        if (!MmToCounts(points[3 * p + (types[i] < 2 ? 0 : 1)], resolutionX, &v)) return false;
        pos.push_back(v);
        ++p;
    }
    std::vector<int32_t> lv(2 * n);
    for (size_t k = 0; k < 2 * n; ++k) {
        if (!TruncToInt32(levels[k] * kPpsLevelScale, &lv[k])) return false;
    }

    out->push_back({Frame(6, 1), 200});
    if (n == 0) return true;

    // Trigger points: 6/2 frames of up to twelve positions per group and block.
    Frame pps;  // send_gluePPS_data, reused by the level frames below
    int32_t group = 0, block = 0, inFrame = 0;
    int32_t groupType = types[0];
    auto flushPoints = [&] {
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
    size_t taken = 0;
    for (size_t i = 0; i < n; ++i) {
        if (types[i] != groupType) {
            flushPoints();
            ++group;
            block = 0;
            groupType = types[i];
        }
        pps.s32le(7 + 4 * static_cast<size_t>(inFrame), pos[taken++]);
        if (++inFrame == kPpsPointsPerFrame) {
            flushPoints();
            ++block;
        }
    }
    if (inFrame != 0) flushPoints();

    // Light levels and delays: groups of three 6/3 frames, up to thirty entries each.
    Frame light2, delay;
    group = 0;
    inFrame = 0;
    groupType = types[0];
    auto flushLevels = [&] {
        pps.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 0);
        light2.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 1);
        delay.u8(0, 6).u8(1, 3).u8(2, static_cast<uint32_t>(group)).u8(3, 2);
        out->push_back({pps, 20});
        out->push_back({light2, 20});
        out->push_back({delay, 20});
        inFrame = 0;
        ++group;
    };
    for (size_t i = 0; i < n; ++i) {
        if (types[i] != groupType) {
            flushLevels();
            groupType = types[i];
        }
        const size_t at = 4 + 2 * static_cast<size_t>(inFrame);
        pps.le16(at, static_cast<uint32_t>(lv[2 * i]) & 0xFFFFu);
        light2.le16(at, static_cast<uint32_t>(lv[2 * i + 1]) & 0xFFFFu);
        delay.u8(4 + static_cast<size_t>(inFrame), static_cast<uint32_t>(delays[i]));
        if (++inFrame == kPpsEntriesPerGroup) flushLevels();
    }
    if (inFrame != 0) flushLevels();
    *groups = group;
    return true;
}

bool Motion::BuildGlueStartFrame(int32_t groups, int32_t records, int32_t startSpeed,
                                 int32_t driveSpeed, int32_t line, double a, double b, double c,
                                 const double* resolution, Frame* out) {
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

// ---- operations

int32_t Motion::LoadGluePath(const int32_t* segmentTypes, const int32_t* arcDirections,
                             const double* points, int32_t count) {
    std::vector<PacedFrame> frames;
    int32_t records = 0;
    if (!BuildGluePathFrames(segmentTypes, arcDirections, points, count,
                             settings_.Resolutions().data(), &frames, &records)) {
        PVX_MLOG("[LoadGluePath] invalid path (count %d), refused\n", count);
        return 1;
    }
    m_GlueSegmentCount = 0;
    SendPaced(frames);
    m_GlueSegmentCount = records;
    return 0;
}

int32_t Motion::LoadPpsPoints(const int32_t* pointTypes, const double* points,
                              const int32_t* delays, const double* lightLevels, int32_t count) {
    std::vector<PacedFrame> frames;
    int32_t groups = 0;
    if (!BuildPpsFrames(pointTypes, points, delays, lightLevels, count, settings_.Resolution(1),
                        &frames, &groups)) {
        PVX_MLOG("[LoadPpsPoints] invalid trigger points (count %d), refused\n", count);
        return 1;
    }
    m_PpsGroupCount = 0;
    SendPaced(frames);
    m_PpsGroupCount = groups;
    return 0;
}

int32_t Motion::GlueDispenser(double a, double b, double c) {
    const ConfigSnapshot cfg = Config();
    // The speeds may be set by another thread meanwhile: each is read once.
    const int32_t startSpeed = settings_.MoveStartSpeed(1);
    const int32_t driveSpeed = settings_.MoveDriveSpeed(1);
    const int32_t line = LoadShared(cfg->m_SetPotion_Line[1]);
    double res[5] = {};
    for (int n = 1; n <= 4; ++n) res[n] = settings_.Resolution(n);
    Frame f;
    if (!BuildGlueStartFrame(m_PpsGroupCount, m_GlueSegmentCount, startSpeed, driveSpeed, line, a,
                             b, c, res, &f)) {
        PVX_MLOG("[GlueDispenser] invalid start values, refused\n");
        return 1;
    }
    PVX_MLOG(
        "[GlueDispenser] m_SetPotion_StartSpeed = %d, m_SetPotion_DriveSpeed = %d,"
        "m_SetPotion_Line = %d \n",
        startSpeed, driveSpeed, line);
    Send_Command(0, f);
    platform::SleepMs(5);
    g_AbortRequested.store(false);
    m_GlueAbortMark.store(AbortMark());
    m_DispensingStarted.store(true);
    Workers().Completion().SetState(PVX_THREAD_RUNNING);
    g_MotionWatchKind.store(0);
    Workers().Completion().Signal();
    return 0;
}

void Motion::GluedispenserDone() {
    const uint32_t abortMark = m_GlueAbortMark.load();
    // A first pause lets the controller clear the end report of an earlier run.
    const uint32_t pauseStart = platform::TickMs();
    while (platform::TickMs() - pauseStart < 100 && !AbortedSince(abortMark)) {
        platform::SleepMs(1);
    }
    const uint32_t start = platform::TickMs();
    for (;;) {
        const uint64_t seen = m_KV8_Serial.ReplyCount();
        if (AbortedSince(abortMark)) {
            g_AbortRequested.store(false);
            break;
        }
        StatusReply s;
        if (ReadStatus(&s) && (s.GlueState() & kGlueEndBits) != 0) {
            PVX_MLOG("[GluedispenserDone] Run End Normal\n");
            m_KV8_Serial.SetRxByte(60, 0);
            break;
        }
        WaitForReply(seen, kReplyWaitSliceMs);
        if (platform::TickMs() - start > m_GlueRunTimeoutMs.load()) {
            PVX_MLOG("[GluedispenserDone] Run End Abnormal\n");
            break;
        }
    }
    g_MotionWatchKind.store(1);
    RaiseEvent(PVX_EVENT_GLUE_DONE, 2, 6);
}

}  // namespace pvx
