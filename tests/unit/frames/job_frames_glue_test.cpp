// Frames of the glue path, the trigger-point tables and the glue run start.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "frames/job_frames.h"
#include "util/units.h"

namespace {

using pvx::Frame;
using Paced = pvx::PacedFrame;

// Converted to signed, because relative moves may be negative.
int32_t Le32(const Frame& f, size_t at) {
    return static_cast<int32_t>(pvx::ReadLe32(f.data() + at));
}
int Le16(const Frame& f, size_t at) {
    return pvx::ReadLe16(f.data() + at);
}

// Checks one path record at `at`: mask, kind, flag and four values.
void ExpectRecord(const Frame& f, size_t at, int mask, int kind, int flag,
                  std::vector<int32_t> values, const char* what) {
    // A record is 19 bytes: three single bytes and four values of four bytes each. The first one
    // starts at 3, so the second starts at 22.
    EXPECT_EQ(f[at], mask) << what << ": mask";
    EXPECT_EQ(f[at + 1], kind) << what << ": kind";
    EXPECT_EQ(f[at + 2], flag) << what << ": flag";
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Le32(f, at + 3 + 4 * k), values[k]) << what << k;
}

TEST(GluePathFrames, OneLineAbsoluteStartThenRelativeEnd) {
    const int32_t types[1] = {1};
    const int32_t dirs[1] = {0};
    // Four values for each point: the line runs from the origin to 10 mm in the first axis.
    const double points[8] = {0, 0, 0, 0, 10, 0, 0, 0};
    // The axes use entries 1 to 4. Entry 0 differs on purpose: 10 / 0.01 gives the 1000 expected
    // below, while 0.0004 would give 25000.
    const double res[5] = {0.0004, 0.01, 0.01, 0.01, 0.01};
    std::vector<Paced> frames;
    int32_t records = -1;
    ASSERT_TRUE(pvx::GluePathFrames(types, dirs, points, 1, res, &frames, &records));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame, Frame(4, 16).u8(2, 2));
    EXPECT_EQ(frames[0].waitMs, 200u);
    const Frame& f = frames[1].frame;
    EXPECT_EQ(frames[1].waitMs, 20u);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 15);
    // Two records of 19 bytes each.
    EXPECT_EQ(f[2], 38);
    ExpectRecord(f, 3, 0, 1, 0, {0, 0, 0, 0}, "start");
    // Mask 1 marks the first axis as the one that moves, and flag 1 marks the end record.
    ExpectRecord(f, 22, 1, 2, 1, {1000, 0, 0, 0}, "end");
    EXPECT_EQ(records, 2);
}

// Points given in counts at 0.25 mm per count (exact in binary).
struct Path {
    std::vector<double> mm;
    void P(int x, int y, int z, int a) {
        // Quarters are exact in binary, so dividing by 0.25 returns the very same counts and no
        // rounding can blur the expected values.
        for (int c : {x, y, z, a}) mm.push_back(c * 0.25);
    }
};

// A path of mixed segments, where each segment's start is sent relative to the end of the one
// before. The segments take 1, 2, 3, 3 and 2 points; the unknown type takes none, so a wrong step
// would shift the points after it.
TEST(GluePathFrames, PointsLinesArcsRelativeToThePreviousPoint) {
    const int32_t types[6] = {0, 1, 3, 9, 3, 1};  // 9: unknown, no frame and no point
    const int32_t dirs[6] = {0, 0, 0, 0, 1, 0};
    Path p;
    p.P(100, 100, 0, 0);                                            // point
    p.P(200, 100, 0, 0), p.P(200, 500, 0, 0);                       // line
    p.P(200, 500, 0, 0), p.P(600, 500, 0, 0), p.P(400, 700, 0, 0);  // arc: start, end, circle
    p.P(600, 510, 0, 0), p.P(600, 900, 0, 0), p.P(800, 700, 0, 0);  // arc, direction 1
    p.P(600, 900, 0, 0), p.P(600, 900, 50, 0);                      // line
    const double res[5] = {0, 0.25, 0.25, 0.25, 0.25};
    std::vector<Paced> frames;
    int32_t records = 0;
    ASSERT_TRUE(pvx::GluePathFrames(types, dirs, p.mm.data(), 6, res, &frames, &records));
    // One leading frame and one for each of the five known segments.
    ASSERT_EQ(frames.size(), 6u);
    // One record for the point and two for each line or arc: 1 + 4 * 2. The circle point of an arc
    // is not counted.
    EXPECT_EQ(records, 9);

    const Frame& point = frames[1].frame;
    EXPECT_EQ(point[2], 19);
    // Mask 3 joins the bits of the first two axes.
    ExpectRecord(point, 3, 3, 1, 0, {100, 100, 0, 0}, "first record is absolute");

    const Frame& line = frames[2].frame;
    EXPECT_EQ(line[2], 38);
    // From the point (100, 100) to the line's start (200, 100), which leaves 100 in the first axis
    // only.
    ExpectRecord(line, 3, 1, 2, 0, {100, 0, 0, 0}, "line start, later segment: kind 2");
    ExpectRecord(line, 22, 2, 2, 1, {0, 400, 0, 0}, "line end");

    const Frame& arc = frames[3].frame;
    // Two records of 19 bytes and 16 more for the circle point, which is sent as four bare values
    // without mask, kind and flag.
    EXPECT_EQ(arc[2], 54);
    ExpectRecord(arc, 3, 0, 2, 0, {0, 0, 0, 0}, "arc start");
    // The direction is told by the kind: 4 for direction 0, and 3 for direction 1 in the next arc.
    ExpectRecord(arc, 22, 3, 4, 1, {400, 0, 0, 0}, "arc end, direction 0");
    // The circle point is relative to the arc's start: (400, 700) minus (200, 500).
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Le32(arc, 41 + 4 * k), (k < 2 ? 200 : 0)) << k;

    const Frame& arc2 = frames[4].frame;
    // Counted from the end (600, 500) of the arc before and not from its circle point (400, 700),
    // although that comes last in the input. The 10 counts are sent even though the mask stays 0.
    ExpectRecord(arc2, 3, 0, 2, 0, {0, 10, 0, 0}, "from the arc's end; 10 counts: no mask bit");
    ExpectRecord(arc2, 22, 3, 3, 1, {0, 390, 0, 0}, "arc end, direction 1");
    EXPECT_EQ(Le32(arc2, 41), 200);
    // 700 - 510: relative to this arc's own start, which lies 10 counts beyond the end of the last
    // one.
    EXPECT_EQ(Le32(arc2, 45), 190);

    const Frame& last = frames[5].frame;
    EXPECT_EQ(last[2], 38);
    ExpectRecord(last, 3, 0, 2, 0, {0, 0, 0, 0}, "line after the arc");
    // Mask 4 is the bit of the third axis; 50 counts are enough to set it, where 10 were not.
    ExpectRecord(last, 22, 4, 2, 1, {0, 0, 50, 0}, "z only");
    // A length of 38 covers bytes 3 to 40, so 41 to 56 are the 16 bytes where the arc had its
    // circle point. They carry over from frame to frame and a change that clears them fails here.
    for (size_t at = 41; at < 57; ++at) {
        ASSERT_EQ(last[at], arc2[at]) << "bytes past the length keep the arc's: " << at;
    }
}

TEST(GluePathFrames, RefusesBadCountsArraysAndValues) {
    const int32_t types[2] = {1, 3};
    const int32_t dirs[2] = {0, 0};
    // Five points of four values, just what the line (2) and the arc (3) read.
    std::vector<double> pts(20, 1.0);
    const double res[5] = {0, 0.01, 0.01, 0.01, 0.01};
    std::vector<Paced> frames;
    int32_t records = 0;
    EXPECT_FALSE(pvx::GluePathFrames(types, dirs, pts.data(), -1, res, &frames, &records));
    EXPECT_FALSE(pvx::GluePathFrames(nullptr, dirs, pts.data(), 1, res, &frames, &records));
    EXPECT_FALSE(pvx::GluePathFrames(types, dirs, nullptr, 1, res, &frames, &records));
    EXPECT_FALSE(pvx::GluePathFrames(types, nullptr, pts.data(), 2, res, &frames, &records))
        << "an arc needs its direction";
    EXPECT_TRUE(pvx::GluePathFrames(types, nullptr, pts.data(), 1, res, &frames, &records))
        << "a line alone does not read the directions";
    // The last value of the arc's circle point, so the check has to reach the very end of the
    // input.
    pts[19] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pvx::GluePathFrames(types, dirs, pts.data(), 2, res, &frames, &records));
    // A resolution of 0 would turn the conversion to counts into a division by zero.
    const double zeroRes[5] = {};
    EXPECT_FALSE(pvx::GluePathFrames(types, dirs, pts.data(), 1, zeroRes, &frames, &records));
}

// Trigger-point input: X = i + 1 mm, Y = 100 + i mm, Z unused; levels and delays by index.
struct Pps {
    std::vector<int32_t> types, delays;
    std::vector<double> points, levels;
    explicit Pps(std::vector<int32_t> t) : types(std::move(t)) {
        for (size_t i = 0; i < types.size(); ++i) {
            points.insert(points.end(), {i + 1.0, 100.0 + i, 0.0});
            // Two light levels for each point, different so that a swap of the two shows.
            levels.insert(levels.end(), {0.5, 0.25});
            // Starting at 256 makes the low byte differ from the value: point 3 has 259, which is
            // sent as 3.
            delays.push_back(static_cast<int32_t>(256 + i));
        }
    }
    bool Build(std::vector<Paced>* out, int32_t* groups) const {
        // The resolution of 0.5 mm is fixed here, so a position of 1 mm becomes 2 counts.
        return pvx::TriggerPointFrames(types.data(), points.data(), delays.data(), levels.data(),
                                       static_cast<int32_t>(types.size()), 0.5, out, groups);
    }
};

// The 6/2 and 6/3 frames, in order.
std::vector<Frame> OfCode(const std::vector<Paced>& frames, uint8_t code) {
    std::vector<Frame> v;
    for (const Paced& p : frames)
        if (p.frame[0] == 6 && p.frame[1] == code) v.push_back(p.frame);
    return v;
}

TEST(PpsFrames, GroupsAndBlocksOfTriggerPoints) {
    // What a 6/2 frame says about its block. The four types map to axis and direction like this: 0
    // to (1, 2), 1 to (1, 1), 2 to (2, 2) and 3 to (2, 1).
    struct Header {
        int group, block, n, axis, dir;
    };
    struct Case {
        // A block holds up to 12 points, so 13 of one type make blocks of 12 and 1. When a group
        // fills its block exactly and another type follows, a block with 0 points closes it, as
        // the last case shows.
        std::vector<int32_t> types;
        std::vector<Header> headers;
        int groups;  // 6/3 groups
    } cases[] = {
        {std::vector<int32_t>(13, 0), {{0, 0, 12, 1, 2}, {0, 1, 1, 1, 2}}, 1},
        {{0, 0, 2, 2, 2, 1, 3},
         {{0, 0, 2, 1, 2}, {1, 0, 3, 2, 2}, {2, 0, 1, 1, 1}, {3, 0, 1, 2, 1}},
         4},
        {[] {
             std::vector<int32_t> t(12, 0);
             t.push_back(1);
             return t;
         }(),
         {{0, 0, 12, 1, 2}, {0, 1, 0, 1, 2}, {1, 0, 1, 1, 1}},
         2},
    };
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        Pps in(c.types);
        std::vector<Paced> frames;
        int32_t groups = -1;
        ASSERT_TRUE(in.Build(&frames, &groups));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].frame, Frame(6, 1));
        EXPECT_EQ(frames[0].waitMs, 200u);
        std::vector<Frame> heads = OfCode(frames, 2);
        // Must stop on a wrong count, since c.headers is indexed by the same k below.
        ASSERT_EQ(heads.size(), c.headers.size()) << "case " << ci;
        for (size_t k = 0; k < heads.size(); ++k) {
            const Header& h = c.headers[k];
            EXPECT_EQ(heads[k][2], h.group) << "case " << ci << " frame " << k;
            EXPECT_EQ(heads[k][3], h.block) << "case " << ci << " frame " << k;
            EXPECT_EQ(heads[k][4], h.n) << "case " << ci << " frame " << k;
            EXPECT_EQ(heads[k][5], h.axis) << "case " << ci << " frame " << k;
            EXPECT_EQ(heads[k][6], h.dir) << "case " << ci << " frame " << k;
        }
        EXPECT_EQ(groups, c.groups) << "case " << ci;
        // Three frames for each group: the first levels, the second levels and the delays.
        EXPECT_EQ(OfCode(frames, 3).size(), 3u * static_cast<size_t>(c.groups)) << "case " << ci;
        for (size_t k = 1; k < frames.size(); ++k) EXPECT_EQ(frames[k].waitMs, 20u);
    }
}

TEST(PpsFrames, TriggerPositionsUseXOrYInXCounts) {
    // Types 0 and 1 take the X value of their points and type 3 takes Y, which gives three blocks.
    Pps in({0, 0, 3, 3, 1});
    std::vector<Paced> frames;
    int32_t groups = 0;
    ASSERT_TRUE(in.Build(&frames, &groups));
    std::vector<Frame> heads = OfCode(frames, 2);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(Le32(heads[0], 7), 2);    // X of point 0 = 1 mm at 0.5 mm per count
    EXPECT_EQ(Le32(heads[0], 11), 4);   // X of point 1
    // 102 / 0.5: Y positions are also divided by the one resolution the call gets.
    EXPECT_EQ(Le32(heads[1], 7), 204);  // Y of point 2 = 102 mm
    EXPECT_EQ(Le32(heads[1], 11), 206);
    EXPECT_EQ(Le32(heads[2], 7), 10);  // X of point 4 = 5 mm
}

TEST(PpsFrames, TypesOutsideTheFourGroupsAreRefused) {
    // The bad type stands in the middle, alone and at the front. One of them refuses the whole
    // table.
    for (const std::vector<int32_t>& types : {std::vector<int32_t>{0, 5, 0}, {-1}, {4, 1}}) {
        Pps in(types);
        std::vector<Paced> frames;
        int32_t groups = -1;
        EXPECT_FALSE(in.Build(&frames, &groups)) << types[0];
        // No part of the table may be left behind for a caller to send, not even the opening
        // frame.
        EXPECT_TRUE(frames.empty());
    }
}

TEST(PpsFrames, LightLevelsAndDelaysInGroupsOfThirty) {
    // One more than a group of 30 holds, so the second group has a single entry.
    Pps in(std::vector<int32_t>(31, 2));
    // The first of the two levels of point 30, the only entry of the second group.
    in.levels[2 * 30] = 1.0;
    std::vector<Paced> frames;
    int32_t groups = 0;
    ASSERT_TRUE(in.Build(&frames, &groups));
    EXPECT_EQ(groups, 2);
    std::vector<Frame> parts = OfCode(frames, 3);
    ASSERT_EQ(parts.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        // The frames come group by group, and within a group in the order 0, 1, 2.
        EXPECT_EQ(parts[k][2], k / 3) << k;
        EXPECT_EQ(parts[k][3], k % 3) << k;
    }
    for (size_t n = 0; n < 30; ++n) {
        // Full level 1.0 corresponds to 1120, so 0.5 gives 560 and 0.25 gives 280. Levels take two
        // bytes each, delays only the low one.
        ASSERT_EQ(Le16(parts[0], 4 + 2 * n), 560) << n;
        ASSERT_EQ(Le16(parts[1], 4 + 2 * n), 280) << n;
        ASSERT_EQ(parts[2][4 + n], (256 + n) & 0xFF) << n;
    }
    EXPECT_EQ(Le16(parts[3], 4), 1120);
    // 286 is 0x11E, of which 0x1E is sent.
    EXPECT_EQ(parts[5][4], (256 + 30) & 0xFF);
    // Past the one entry of the second group, the buffers keep the first group's bytes.
    EXPECT_EQ(Le16(parts[4], 6), 280);
    // Still the delay of point 1, in the place where the second group has no entry.
    EXPECT_EQ(parts[5][5], parts[2][5]);
}

TEST(PpsFrames, RefusesBadCountsArraysAndValues) {
    Pps in({0, 1});
    std::vector<Paced> frames;
    int32_t groups = 0;
    EXPECT_FALSE(pvx::TriggerPointFrames(in.types.data(), in.points.data(), in.delays.data(),
                                         in.levels.data(), -3, 0.5, &frames, &groups));
    EXPECT_FALSE(pvx::TriggerPointFrames(in.types.data(), in.points.data(), nullptr,
                                         in.levels.data(), 2, 0.5, &frames, &groups));
    EXPECT_FALSE(pvx::TriggerPointFrames(in.types.data(), in.points.data(), in.delays.data(),
                                         in.levels.data(), 2, 0.0, &frames, &groups));
    // The second level of point 1, the last value of that array.
    in.levels[3] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(in.Build(&frames, &groups));
    // With a count of 0 the arrays are not needed, so null pointers are accepted here although one
    // null was refused above.
    ASSERT_TRUE(
        pvx::TriggerPointFrames(nullptr, nullptr, nullptr, nullptr, 0, 0.5, &frames, &groups));
    ASSERT_EQ(frames.size(), 1u) << "an empty table is only announced";
    EXPECT_EQ(groups, 0);
}

TEST(GlueStartFrame, LayoutLittleEndian) {
    const double res[5] = {0, 0.001, 0.0005, 0.01, 0.01};
    Frame f;
    ASSERT_TRUE(pvx::GlueStartFrame(2, 9, 0x1234, 0x0567, -1, 1.0, -0.5, 2.0, res, &f));
    // Each value takes two bytes, low byte first. 1.0 / 0.001 is 1000 (03E8), -0.5 / 0.0005 is
    // -1000 (FC18) and 2.0 / 0.001 is 2000 (07D0), so the third length uses entry 1 of the
    // resolutions again.
    const int expected[16] = {1,    17,   3,    9,    0x34, 0x12, 0x67, 0x05,
                              0xFF, 0xFF, 0xE8, 0x03, 0x18, 0xFC, 0xD0, 0x07};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(f[i], expected[i]) << i;
    // The rest of the 64 bytes must be zero.
    for (size_t i = 16; i < 64; ++i) ASSERT_EQ(f[i], 0) << i;
    EXPECT_FALSE(pvx::GlueStartFrame(0, 0, 0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0,
                                     res, &f));
}

}  // namespace
