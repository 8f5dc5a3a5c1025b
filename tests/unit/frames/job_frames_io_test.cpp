// Frames of the digital outputs, trigger lights, job commands and position collection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frames/job_frames.h"
#include "util/units.h"

namespace {

using pvx::Frame;
using Paced = pvx::PacedFrame;

// A frame whose 64 bytes are all `fill`, to show which bytes a builder leaves alone.
Frame Filled(uint8_t fill) {
    Frame f;
    f.bytes().fill(fill);
    return f;
}

// The bytes from `at` on, as a vector.
std::vector<int> Slice(const Frame& f, size_t at, size_t n) {
    std::vector<int> v;
    for (size_t i = 0; i < n; ++i) v.push_back(f[at + i]);
    return v;
}

TEST(MotionConversions, TruncatesTowardZeroAndRefusesWhatCannotBeSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double mm, resolution;
        bool ok;
        int32_t counts;
    } cases[] = {
        {2.0, 0.01, true, 200},
        {-2.5, 0.0004, true, -6250},
        {0.00039, 0.0004, true, 0},
        {-0.00039, 0.0004, true, 0},
        {1.0, 0.0, false, 0},
        {1.0, nan, false, 0},
        {nan, 0.001, false, 0},
        {inf, 0.001, false, 0},
        {1e9, 0.0001, false, 0},
        {-1e9, 0.0001, false, 0},
        {214748.3647, 0.0001, true, 2147483647},
    };
    for (const Case& c : cases) {
        int32_t out = -99;
        EXPECT_EQ(pvx::MmToCounts(c.mm, c.resolution, &out), c.ok) << c.mm << " / " << c.resolution;
        if (c.ok) {
            EXPECT_NEAR(out, c.counts, 1) << c.mm << " / " << c.resolution;
        } else {
            EXPECT_EQ(out, -99) << "written on refusal";
        }
    }
}

TEST(DigitalOutputFrames, ControllerOutputsKeepTheRestOfTheSharedBuffer) {
    Frame f = Filled(0xAA);
    pvx::FillControllerOutputsFrame(f, 0x7FF1234);  // only the low 16 bits are sent
    EXPECT_EQ(Slice(f, 0, 4), (std::vector<int>{3, 2, 0x12, 0x34}));
    for (size_t i = 4; i < 64; ++i) ASSERT_EQ(f[i], 0xAA) << i;
}

TEST(DigitalOutputFrames, BoardLayoutsOrdinaryAndKind8) {
    Frame ord = Filled(0xEE);
    pvx::FillBoardOutputsFrame(ord, false, 0x01020304);
    EXPECT_EQ(Slice(ord, 0, 15),
              (std::vector<int>{2, 2, 1, 0x36, 4, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
    EXPECT_EQ(ord[15], 0xEE);

    Frame k8 = Filled(0xEE);
    pvx::FillBoardOutputsFrame(k8, true, 0x1234);
    EXPECT_EQ(Slice(k8, 0, 16), (std::vector<int>{2, 2, 1, 0xEE, 0xEE, 0xEE, 4, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xEE, 0xEE, 0xEE, 0x34, 0xEE}));
}

TEST(DigitalOutputFrames, BoardInputReports) {
    const uint8_t ordinary[8] = {5, 0, 0, 0x12, 0x34};
    const uint8_t kind8[8] = {5, 0, 0x7F};
    const uint8_t other[8] = {4, 1, 2, 3, 4};
    int32_t v = -1;
    EXPECT_TRUE(pvx::ReadBoardInputReport(ordinary, false, &v));
    EXPECT_EQ(v, 0x1234);
    EXPECT_TRUE(pvx::ReadBoardInputReport(kind8, true, &v));
    EXPECT_EQ(v, 0x7F);
    v = -1;
    EXPECT_FALSE(pvx::ReadBoardInputReport(other, false, &v));
    EXPECT_EQ(v, -1);
}

// Levels of entry e, slot k: 10 * e + k (percent), sent as trunc(L * 11.2).
std::vector<double> Levels(int entries) {
    std::vector<double> v;
    for (int e = 0; e < entries; ++e)
        for (int k = 0; k < 8; ++k) v.push_back(10.0 * e + k);
    return v;
}
int Sent(int level) {
    return static_cast<int>(std::trunc(level * 11.2));
}

TEST(TriggerLightFrames, BlocksOfThreeEntriesThenTheRest) {
    struct Case {
        int count;
        std::vector<int> blocks;   // byte 3 of each frame
        std::vector<int> entries;  // entries carried by each frame
    } cases[] = {
        {1, {0}, {1}},       {2, {0}, {2}},       {3, {0}, {3}},
        {4, {0, 1}, {3, 1}}, {6, {0, 1}, {3, 3}}, {8, {0, 1, 2}, {3, 3, 2}},
        {0, {0}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<double> levels = Levels(c.count);
        std::vector<Paced> frames;
        ASSERT_TRUE(pvx::TriggerLightFrames(c.count, 0x11, 0x22, 0x33, levels.data(), &frames));
        ASSERT_EQ(frames.size(), c.blocks.size()) << "count " << c.count;
        int entry = 0;
        for (size_t b = 0; b < frames.size(); ++b) {
            const Frame& f = frames[b].frame;
            EXPECT_EQ(Slice(f, 0, 4), (std::vector<int>{2, 3, c.count, c.blocks[b]}));
            EXPECT_EQ(Slice(f, 52, 3), (std::vector<int>{0x11, 0x33, 0x22})) << "s3 before s2";
            EXPECT_EQ(frames[b].waitMs, 1u);
            for (int e = 0; e < c.entries[b]; ++e, ++entry) {
                for (int k = 0; k < 8; ++k) {
                    const size_t at = 4 + 2 * static_cast<size_t>(8 * e + k);
                    ASSERT_EQ(pvx::ReadBe16(f.data() + at), Sent(10 * entry + k))
                        << "count " << c.count << " frame " << b << " entry " << e;
                }
            }
        }
        EXPECT_EQ(entry, c.count);
    }
}

TEST(TriggerLightFrames, LevelScalingAndLeftoverBytesOfThePreviousBlock) {
    std::vector<double> levels = Levels(4);
    levels[0] = 100.0;  // 1120 = 0x0460
    std::vector<Paced> frames;
    ASSERT_TRUE(pvx::TriggerLightFrames(4, 1, 2, 3, levels.data(), &frames));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Slice(frames[0].frame, 4, 2), (std::vector<int>{0x04, 0x60}));
    // The second frame writes 8 levels (bytes 4..19); bytes 20..51 still hold block 0's.
    for (size_t at = 20; at < 52; ++at) {
        ASSERT_EQ(frames[1].frame[at], frames[0].frame[at]) << at;
    }
}

TEST(TriggerLightFrames, RefusesAbsurdCountsNullAndNonFiniteLevels) {
    std::vector<double> levels = Levels(3);
    std::vector<Paced> frames;
    EXPECT_FALSE(pvx::TriggerLightFrames(-1, 0, 0, 0, levels.data(), &frames));
    EXPECT_FALSE(pvx::TriggerLightFrames(256, 0, 0, 0, levels.data(), &frames));
    EXPECT_FALSE(pvx::TriggerLightFrames(1, 0, 0, 0, nullptr, &frames));
    levels[23] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pvx::TriggerLightFrames(3, 0, 0, 0, levels.data(), &frames));
    levels[23] = 1e12;
    EXPECT_FALSE(pvx::TriggerLightFrames(3, 0, 0, 0, levels.data(), &frames));
}

TEST(JobFrames, PlcJobLayoutBigEndianInTheSharedBuffer) {
    const int32_t a[4] = {0x01020304, -1, 0x7F000001, 5};
    const int32_t b[5] = {0x0A0B0C0D, 0, -2, 0x10203040, 9};
    Frame f = Filled(0x5A);
    pvx::FillPlcJobFrame(f, a, b, 0x1FF, 0x1234, -2, 0x61626364);
    const std::vector<int> expected = {
        7,    19,                                                                            // 0-1
        1,    2,    3,    4,    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0,    0,    1,    0, 0, 0, 5,  // 2-17
        0x0A, 0x0B, 0x0C, 0x0D, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFE,  // 18-29
        0x10, 0x20, 0x30, 0x40, 0,    0,    0,    9,                             // 30-37
        0xFF,                                                                    // 38: low byte
        0x12, 0x34, 0xFF, 0xFE,                                                  // 39-42
        0x61, 0x62, 0x63, 0x64,                                                  // 43-46
    };
    EXPECT_EQ(Slice(f, 0, expected.size()), expected);
    for (size_t i = expected.size(); i < 64; ++i) ASSERT_EQ(f[i], 0x5A) << i;
}

TEST(JobFrames, BinResultBitAndRunningCount) {
    struct Case {
        int32_t bin;
        int bit;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {0, 0}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        Frame f = Filled(0x33);
        pvx::FillBinResultFrame(f, c.bin, 0x01020304);
        EXPECT_EQ(Slice(f, 0, 8), (std::vector<int>{7, 20, c.bit, 1, 2, 3, 4, 0x33}))
            << "bin " << c.bin;
    }
}

TEST(JobFrames, CollectPosOnOffWordAndValue) {
    Frame on = pvx::CollectPosFrame(true, 0x1234, 0xABCD);
    Frame off = pvx::CollectPosFrame(false, -1, 7);
    EXPECT_EQ(Slice(on, 0, 6), (std::vector<int>{1, 30, 1, 0xAB, 0xCD, 0x34}));
    EXPECT_EQ(Slice(off, 0, 6), (std::vector<int>{1, 30, 2, 0, 7, 0xFF}));
    for (size_t i = 6; i < 64; ++i) ASSERT_EQ(on[i], 0) << i;
}

}  // namespace
